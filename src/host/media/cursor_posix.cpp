// Native stand-in for the system cursor: a scripted handle and a shape drawn on black and on
// white the way GDI would, so the rendering rules run natively too.
#include <algorithm>
#include <string>

#include "host/media/cursor.hpp"
#include "os/env.hpp"
#include "os/sim_words.hpp"

namespace zepa::host::cursor {
namespace {

struct Script {
  std::uint64_t handle = 0x10003;
  std::int32_t size = 32;
  bool hidden = false;
  bool fail = false;
};

Script script() {
  Script s;
  for (const auto& [key, value] : os::sim_words(os::get_env("ZEPA_SIM_CURSOR").value_or(""))) {
    if (key == "handle") s.handle = value;
    if (key == "size") s.size = static_cast<std::int32_t>(std::min<std::uint64_t>(value, 4096));
    if (key == "hidden") s.hidden = value != 0;
    if (key == "fail") s.fail = value != 0;
  }
  return s;
}

}  // namespace

std::optional<Info> poll() {
  const Script s = script();
  if (s.fail) return std::nullopt;
  return Info{!s.hidden, s.handle};
}

std::optional<Shape> render(std::uint64_t handle) {
  const Script s = script();
  if (handle != s.handle) return std::nullopt;
  const auto size = shape_size(true, s.size, s.size);
  if (!size) return std::nullopt;
  const auto [width, height] = *size;
  // Rows: transparent, opaque black, opaque white, half-opaque white, inverting, repeating.
  constexpr std::uint8_t BLACK[5] = {0, 0, 255, 128, 255};
  constexpr std::uint8_t WHITE[5] = {255, 0, 255, 255, 0};
  std::vector<std::uint8_t> on_black(std::size_t{4} * width * height), on_white(on_black.size());
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t i = y * width * 4; i < (y + 1) * width * 4; ++i) {
      on_black[i] = BLACK[y % 5];
      on_white[i] = WHITE[y % 5];
    }
  }
  return Shape{1, 1, width, height, combine(on_black, on_white)};
}

}  // namespace zepa::host::cursor
