// What the session loop needs from the PC beyond the network: a virtual screen, display modes,
// the share target's display, each guest's input state, and the clipboard. The Windows build
// talks to the system; the native build has small stand-ins steered by ZEPA_SIM_* variables
// that write what was asked of them to the file named by ZEPA_SIM_LOG.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "display/display.hpp"
#include "host/stream/stream.hpp"

namespace zepa::proto {
class Link;
struct PadState;
}  // namespace zepa::proto

namespace zepa::host {

using DisplayMode = display::Mode;

// A screen adjustment in force; destroying it undoes it and prints its own lines.
class ScreenHold {
 public:
  virtual ~ScreenHold() = default;
};

// One guest's input state: held keys and mouse buttons, and its virtual pads.
class GuestInput {
 public:
  virtual ~GuestInput() = default;
  virtual void release_keys() = 0;
  // Button releases land where the pointer is, so they need the frame-to-screen mapping.
  virtual void release_buttons(const stream::Mapping& mapping) = 0;
  virtual void unplug_pads() = 0;
  // An Input packet's events, as far as the permissions allow; a Pad packet's state.
  virtual void batch(std::span<const std::uint8_t>, const stream::Mapping&, bool /*keyboard*/, bool /*mouse*/) {}
  virtual void pad(const proto::PadState&, std::shared_ptr<proto::Link>) {}
};

// Guest input backed by this PC's input (the native build's recorder and fake pad bus).
std::unique_ptr<GuestInput> make_system_guest_input();

class Platform {
 public:
  virtual ~Platform() = default;

  // A virtual monitor of this size as the main screen; the error text says why not.
  virtual Result<std::unique_ptr<ScreenHold>> add_virtual_screen(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t hz) = 0;

  // The display device that shows the share target and its current mode; nothing when either
  // cannot be read.
  struct Display {
    std::string device;
    DisplayMode current;
  };
  virtual std::optional<Display> display_of(const stream::ShareTarget& target) = 0;
  virtual std::vector<DisplayMode> modes(const std::string& device) = 0;
  // A temporary switch (not stored); the system's result code, 0 on success.
  virtual long switch_mode(const std::string& device, const DisplayMode& mode) = 0;
  // Back to the mode stored for the device.
  virtual void restore_mode(const std::string& device) = 0;

  virtual std::unique_ptr<GuestInput> make_guest_input() = 0;

  // Starts watching; `changed` is called on the watcher's own thread after each change.
  virtual void watch_clipboard(std::function<void()> changed) = 0;
  // The clipboard's text when it is new and shareable.
  virtual std::optional<std::string> take_clipboard_change() = 0;

  // Lets the screen settle after a mode switch.
  virtual void pause(std::chrono::milliseconds time) = 0;
};

std::unique_ptr<Platform> make_platform();

// A virtual screen through the PC's virtual display driver (both builds' platforms).
Result<std::unique_ptr<ScreenHold>> add_driver_screen(std::uint32_t width, std::uint32_t height, std::uint32_t hz);

// The window a share target names: its handle while that is a window, else the best window of
// its program; nothing for the whole screen or a program without a window.
std::optional<std::int64_t> window_of(const stream::ShareTarget& target);

}  // namespace zepa::host
