// The player window's measures and texts that do not need the system: its first client size,
// the hint bar's texts, width and place, and the host cursor's pixels in the form a colour
// cursor takes them. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::client::window {

struct Size {
  std::int32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Three quarters of the screen (taken as at least 640 × 480), narrowed to the picture's aspect
// when both picture sides are known.
Size client_size(std::int32_t screen_w, std::int32_t screen_h, std::uint32_t picture_w, std::uint32_t picture_h);

enum class Hint : std::uint8_t { Captured, Free, NextScreen };
// The hint in Arabic or English; `lock` is the input-lock letter the capture hints name.
std::string hint_text(Hint hint, bool arabic, char lock);

inline constexpr std::int32_t HINT_HEIGHT = 48, HINT_TOP = 24;
// Grows with the text's characters (code points, not UTF-16 units), within 320 .. 1100.
std::int32_t hint_width(std::string_view utf8);
// The bar's left edge in client coordinates: centred, truncating.
std::int32_t hint_left(std::int32_t client_w, std::int32_t width);

// Whether `bytes` hold a width × height BGRA image of positive sides (counted in 64 bits, so
// no product wraps).
bool cursor_fits(std::int32_t width, std::int32_t height, std::size_t bytes);
// Straight-alpha BGRA to premultiplied (channel × A / 255), for the first width × height pixels.
std::vector<std::uint8_t> premultiplied(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height);

}  // namespace zepa::client::window
