// The virtual screen's pure rules: which mode it gets, where the other screens go, how the
// layout is repaired, and the probe's texts. No state, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/display.hpp"

namespace zepa::vdd {

// One adapter attached to the desktop; position and size are 0 when its settings cannot be read.
struct Screen {
  std::string name;     // adapter device name
  std::string monitor;  // its first monitor's device id, empty without one
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// A screen's new place; `primary` makes it the main screen.
struct Move {
  std::string name;
  std::int32_t x = 0, y = 0;
  bool primary = false;
};

// The driver's monitors carry this in their device id.
inline constexpr std::string_view HARDWARE_ID = "PSCCDD0";

// The exact size, else the smallest larger one of the same shape (2 %), else the nearest by
// |dw| + |dh|; then the rate, where one below `hz` costs four times one above. Nothing without
// modes.
std::optional<display::Mode> pick_mode(std::span<const display::Mode> modes, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t hz);

// The other screens, their arrangement kept, top-aligned and starting `offset` to the right of
// the origin.
std::vector<Move> right_of(std::span<const Screen> others, std::uint32_t offset);

// The repair after a virtual screen went: the top-left screen (by x, then y) becomes the main
// screen at (0, 0) and the others keep their places relative to it. Nothing when a screen is
// at (0, 0) already.
std::vector<Move> anchored(std::span<const Screen> screens);

// [("\\\\.\\DISPLAY1", "MONITOR\\...", (0, 0), (1920, 1080)), ...]
std::string list_form(std::span<const Screen> screens);

// "WxH @ r1/r2" per size, ascending; a rate listed as often as it occurs.
std::vector<std::string> mode_lines(std::span<const display::Mode> modes);

}  // namespace zepa::vdd
