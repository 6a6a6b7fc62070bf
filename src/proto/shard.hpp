// The payload of a Video packet: one shard of an access unit. Data shards carry up to 1200
// bytes of the unit; an XOR parity shard carries 1200 parity bytes and says how long the unit
// is and how many parity groups it has. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zepa::proto {

inline constexpr std::size_t SHARD_DATA_SIZE = 1200;
inline constexpr std::size_t SHARD_HEADER_SIZE = 17;   // id u32, index u16, count u16, flags u8, time u64
inline constexpr std::size_t PARITY_HEADER_SIZE = 23;  // + unit length u32, parity count u16
inline constexpr std::size_t PARITY_SHARD_SIZE = PARITY_HEADER_SIZE + SHARD_DATA_SIZE;
inline constexpr std::size_t MAX_DATA_SHARDS = 65535;
// Only the player's frame buffer bounds a unit; above this it cannot be numbered.
inline constexpr std::size_t MAX_UNIT_SIZE = MAX_DATA_SHARDS * SHARD_DATA_SIZE;
// The smallest data shard worth looking at: a header and one byte.
inline constexpr std::size_t MIN_SHARD_PAYLOAD = SHARD_HEADER_SIZE + 1;

inline constexpr std::uint8_t SHARD_KEYFRAME = 0x01;
inline constexpr std::uint8_t SHARD_HEVC = 0x02;
inline constexpr std::uint8_t SHARD_FULL_COLOUR = 0x04;
inline constexpr std::uint8_t SHARD_PARITY = 0x08;

struct ShardHeader {
  std::uint32_t frame_id = 0;
  std::uint16_t index = 0;  // data shard index, or parity index
  std::uint16_t count = 0;  // data shards of the frame
  std::uint8_t flags = 0;
  std::uint64_t capture_us = 0;
};

// Writes the header into the first SHARD_HEADER_SIZE bytes of `out`.
void put_shard_header(std::span<std::uint8_t> out, const ShardHeader& header);
// A parity shard's header (flags as given) into the first PARITY_HEADER_SIZE bytes of `out`.
void put_parity_header(std::span<std::uint8_t> out, const ShardHeader& header, std::uint32_t unit_size,
                       std::uint16_t groups);

// One checked shard; `bytes` points into the payload it was read from.
struct Shard {
  std::uint32_t frame_id = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  std::uint64_t capture_us = 0;
  // Parity shards only: the access unit's length and the number of parity shards.
  std::uint32_t frame_length = 0;
  std::uint16_t groups = 0;
  std::span<const std::uint8_t> bytes;  // the data bytes, or the 1200 XOR bytes

  bool parity() const { return (flags & SHARD_PARITY) != 0; }
};

// An opened video payload -> its shard, or nothing when it is malformed: too short, a zero
// shard count, an index out of range, more than 1200 data bytes, a parity shard of the wrong
// size or with a parity count of 0 or above the shard count.
std::optional<Shard> parse_shard(std::span<const std::uint8_t> payload);

}  // namespace zepa::proto
