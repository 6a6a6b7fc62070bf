/*
 * Cuts one encoded unit into data shards and, with parity on, follows them with XOR sums over
 * interleaved groups, so one lost shard per group can be rebuilt. Each shard is assembled in the
 * single scratch buffer and passed to the sink before the next overwrites it, so the sink must be
 * done with the bytes when it returns. The helpers settle whether parity is sent and look for
 * parameter sets near the start of a unit.
 */
#include "host/video/shards.hpp"

#include <algorithm>
#include <cstring>

namespace zepa::host::stream {
namespace {

using proto::SHARD_DATA_SIZE;

void xor_into(std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
  // memcpy loads whole words without needing alignment; 21 bytes take two words, then five single
  // bytes.
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, out + i, 8);
    std::memcpy(&b, in + i, 8);
    a ^= b;
    std::memcpy(out + i, &a, 8);
  }
  for (; i < size; ++i) out[i] ^= in[i];
}

}  // namespace

std::size_t parity_groups(std::size_t count, bool keyframe) {
  const std::size_t per_group = keyframe ? 4 : 8;
  // Rounds up: 10 shards of a keyframe give (10 + 3) / 4 = 3 groups.
  return (count + per_group - 1) / per_group;
}

std::size_t build_shards(std::uint32_t frame_id, std::uint8_t flags, std::uint64_t capture_us,
                         std::span<const std::uint8_t> unit, ShardScratch& scratch, Parity parity,
                         const ShardSink& emit) {
  const std::size_t size = unit.size();
  // An empty unit still yields one shard, a bare header.
  const std::size_t count = std::max<std::size_t>(1, (size + SHARD_DATA_SIZE - 1) / SHARD_DATA_SIZE);
  if (count > proto::MAX_DATA_SHARDS) return 0;
  flags &= proto::SHARD_KEYFRAME | proto::SHARD_HEVC | proto::SHARD_FULL_COLOUR;
  proto::ShardHeader header{frame_id, 0, static_cast<std::uint16_t>(count), flags, capture_us};
  std::uint8_t* out = scratch.bytes.data();
  std::size_t sent = 0;

  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = i * SHARD_DATA_SIZE;
    const std::size_t n = std::min(SHARD_DATA_SIZE, size - std::min(size, offset));
    header.index = static_cast<std::uint16_t>(i);
    proto::put_shard_header(scratch.bytes, header);
    if (n > 0) std::memcpy(out + proto::SHARD_HEADER_SIZE, unit.data() + offset, n);
    emit(std::span<const std::uint8_t>(out, proto::SHARD_HEADER_SIZE + n));
    sent += proto::SHARD_HEADER_SIZE + n;
  }
  if (parity == Parity::Off) return sent;

  const std::size_t groups = parity_groups(count, (flags & proto::SHARD_KEYFRAME) != 0);
  header.flags = flags | proto::SHARD_PARITY;
  // Stepping by the group count separates neighbours: with 10 shards in 3 groups, group 0 sums
  // shards 0, 3, 6 and 9, so three losses in a row fall in three groups.
  for (std::size_t p = 0; p < groups; ++p) {
    std::uint8_t* sum = out + proto::PARITY_HEADER_SIZE;
    // The buffer still holds the previous shard, and the sum must start from zero.
    std::memset(sum, 0, SHARD_DATA_SIZE);
    // A short last shard counts as padded with zeros, so XOR only its own bytes.
    for (std::size_t i = p; i < count; i += groups) {
      const std::size_t offset = i * SHARD_DATA_SIZE;
      const std::size_t n = std::min(SHARD_DATA_SIZE, size - std::min(size, offset));
      xor_into(sum, unit.data() + offset, n);
    }
    header.index = static_cast<std::uint16_t>(p);
    proto::put_parity_header(scratch.bytes, header, static_cast<std::uint32_t>(size),
                             static_cast<std::uint16_t>(groups));
    emit(std::span<const std::uint8_t>(out, proto::PARITY_SHARD_SIZE));
    sent += proto::PARITY_SHARD_SIZE;
  }
  return sent;
}

bool has_parameter_sets(std::span<const std::uint8_t> unit, bool hevc) {
  if (unit.size() < 4) return false;
  const std::size_t window = std::min<std::size_t>(unit.size(), 96);
  for (std::size_t i = 0; i + 4 <= window; ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    const std::uint8_t header = unit[i + 3];
    // H.264 keeps the unit type in the low five bits (0x67 gives 7), HEVC in bits 1 to 6 (0x40 is
    // type 32). A four-byte start code matches too, one byte later.
    if (hevc ? (header & 0x7E) == 0x40 : (header & 0x1F) == 7) return true;
  }
  return false;
}

Parity parity_for(std::optional<std::string_view> fec_env, bool fec_default) {
  // An unset variable equals neither string and falls through to the default.
  if (fec_env == "1") return Parity::On;
  if (fec_env == "0") return Parity::Off;
  return fec_default ? Parity::On : Parity::Off;
}

}  // namespace zepa::host::stream
