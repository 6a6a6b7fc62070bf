/*
 * Converts the fixed header of a cursor payload to and from bytes. Both directions use the same
 * offsets, so a change to one needs the same change in the other.
 */
#include "proto/cursor.hpp"

#include "core/wire.hpp"

namespace zepa::proto {

std::array<std::uint8_t, CursorHeader::SIZE> CursorHeader::encode() const {
  // Zero-filled, so bytes 11 and 12, which belong to no field, go out as 0; decode does not read
  // them.
  std::array<std::uint8_t, SIZE> out{};
  out[0] = visible ? 1 : 0;
  wire::put<std::uint16_t>(out, 1, hot_x);
  wire::put<std::uint16_t>(out, 3, hot_y);
  wire::put<std::uint16_t>(out, 5, width);
  wire::put<std::uint16_t>(out, 7, height);
  wire::put<std::uint16_t>(out, 9, frame_width);
  return out;
}

std::optional<CursorHeader> CursorHeader::decode(std::span<const std::uint8_t> payload) {
  if (payload.size() < SIZE) return std::nullopt;
  CursorHeader header;
  header.visible = payload[0] != 0;
  header.hot_x = wire::get<std::uint16_t>(payload, 1);
  header.hot_y = wire::get<std::uint16_t>(payload, 3);
  header.width = wire::get<std::uint16_t>(payload, 5);
  header.height = wire::get<std::uint16_t>(payload, 7);
  header.frame_width = wire::get<std::uint16_t>(payload, 9);
  return header;
}

}  // namespace zepa::proto
