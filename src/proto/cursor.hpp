// The payload of a Cursor packet: visible u8, hot spot x and y, width, height, the frame's
// width in screen pixels and a zero (all u16 little-endian), then width x height BGRA pixels,
// rows top to bottom. What a receiver accepts of the pixels is its own rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zepa::proto {

struct CursorHeader {
  static constexpr std::size_t SIZE = 13;

  bool visible = false;
  std::uint16_t hot_x = 0, hot_y = 0, width = 0, height = 0, frame_width = 0;

  std::array<std::uint8_t, SIZE> encode() const;
  // The first 13 bytes of a payload of at least that size; any non-zero byte means visible.
  static std::optional<CursorHeader> decode(std::span<const std::uint8_t> payload);
};

}  // namespace zepa::proto
