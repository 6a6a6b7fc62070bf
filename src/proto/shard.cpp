/*
 * Writes and checks the headers of video shards. A parity header is the data header with two more
 * fields after it, and parse_shard uses the parity flag to decide which form it is reading.
 */
#include "proto/shard.hpp"

#include "core/wire.hpp"

namespace zepa::proto {
namespace {

using wire::get;
using wire::put;

}  // namespace

void put_shard_header(std::span<std::uint8_t> out, const ShardHeader& header) {
  put<std::uint32_t>(out, 0, header.frame_id);
  put<std::uint16_t>(out, 4, header.index);
  put<std::uint16_t>(out, 6, header.count);
  out[8] = header.flags;
  put<std::uint64_t>(out, 9, header.capture_us);
}

void put_parity_header(std::span<std::uint8_t> out, const ShardHeader& header, std::uint32_t unit_size,
                       std::uint16_t groups) {
  put_shard_header(out, header);
  put<std::uint32_t>(out, 17, unit_size);
  put<std::uint16_t>(out, 21, groups);
}

std::optional<Shard> parse_shard(std::span<const std::uint8_t> payload) {
  if (payload.size() < MIN_SHARD_PAYLOAD) return std::nullopt;
  Shard shard;
  shard.frame_id = get<std::uint32_t>(payload, 0);
  shard.index = get<std::uint16_t>(payload, 4);
  shard.count = get<std::uint16_t>(payload, 6);
  shard.flags = payload[8];
  shard.capture_us = get<std::uint64_t>(payload, 9);
  if (shard.count == 0) return std::nullopt;
  // parity() looks at the flags, so they must be filled in before this test.
  if (shard.parity()) {
    if (payload.size() != PARITY_SHARD_SIZE) return std::nullopt;
    shard.frame_length = get<std::uint32_t>(payload, 17);
    shard.groups = get<std::uint16_t>(payload, 21);
    // With 10 data shards and 3 groups, parity indices 0 to 2 pass.
    if (shard.groups == 0 || shard.groups > shard.count || shard.index >= shard.groups) return std::nullopt;
    shard.bytes = payload.subspan(PARITY_HEADER_SIZE);
  } else {
    // A data shard may hold 1 to 1200 bytes, the lower bound coming from MIN_SHARD_PAYLOAD; its
    // frame_length and groups stay 0.
    if (payload.size() > SHARD_HEADER_SIZE + SHARD_DATA_SIZE || shard.index >= shard.count) return std::nullopt;
    shard.bytes = payload.subspan(SHARD_HEADER_SIZE);
  }
  return shard;
}

}  // namespace zepa::proto
