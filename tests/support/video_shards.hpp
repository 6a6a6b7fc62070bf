// Video frames cut into shards as the host cuts them, written down independently of the host's
// code: data shards, then one XOR parity shard per group (groups of 4 for keyframes, 8
// otherwise).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zepa::test {

// Appends the low `size` bytes of `value`, lowest first: put(out, 0x0102, 2) adds 02 01.
inline void put(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The field sizes add up to 4 + 2 + 2 + 1 + 8 = 17 bytes, which HEADER in cut must match.
inline std::vector<std::uint8_t> header(std::uint32_t id, std::uint16_t index, std::uint16_t count, std::uint8_t flags,
                                        std::uint64_t capture) {
  std::vector<std::uint8_t> out;
  put(out, id, 4);
  put(out, index, 2);
  put(out, count, 2);
  put(out, flags, 1);
  put(out, capture, 8);
  return out;
}

struct Frame {
  std::vector<std::vector<std::uint8_t>> data, parity;
};

inline Frame cut(std::uint32_t id, std::uint8_t flags, const std::vector<std::uint8_t>& unit, std::uint64_t capture) {
  constexpr std::size_t SHARD = 1200, HEADER = 17;
  Frame frame;
  // Rounds up, so 1201 bytes give 2 shards; an empty unit still gives one, holding only a header.
  const std::size_t count = std::max<std::size_t>(1, (unit.size() + SHARD - 1) / SHARD);
  for (std::size_t i = 0; i < count; ++i) {
    auto shard = header(id, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(count), flags, capture);
    const std::size_t begin = i * SHARD, end = std::min(unit.size(), begin + SHARD);
    shard.insert(shard.end(), unit.begin() + static_cast<long>(begin), unit.begin() + static_cast<long>(end));
    frame.data.push_back(shard);
  }
  const bool key = (flags & 1) != 0;
  const std::size_t groups = (count + (key ? 3 : 7)) / (key ? 4 : 8);
  for (std::size_t p = 0; p < groups; ++p) {
    // Parity shards number from 0 again, so flag 8 tells them from data; `count` stays the number
    // of data shards.
    auto shard = header(id, static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(count),
                        static_cast<std::uint8_t>(flags | 8), capture);
    put(shard, unit.size(), 4);
    put(shard, groups, 2);
    std::vector<std::uint8_t> xor_bytes(SHARD, 0);
    // Members lie `groups` apart: a keyframe of 5 shards has 2 groups, 0-2-4 and 1-3, so two
    // neighbouring shards never share one.
    for (std::size_t m = p; m < count; m += groups) {
      const auto& member = frame.data[m];
      // Headers stay out of the XOR, and a short last shard counts as if padded with zeros.
      for (std::size_t b = HEADER; b < member.size(); ++b) xor_bytes[b - HEADER] ^= member[b];
    }
    shard.insert(shard.end(), xor_bytes.begin(), xor_bytes.end());
    frame.parity.push_back(shard);
  }
  return frame;
}

}  // namespace zepa::test
