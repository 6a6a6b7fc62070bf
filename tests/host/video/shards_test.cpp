/*
 * Cuts encoded frames into shards and checks headers, slices, parity, size limits and the
 * detection of parameter sets. `shard` runs `build_shards` over a generated unit and collects
 * copies of what it sends; the tests read fields back with the little-endian helpers. Data shards
 * come first, followed by one parity shard per group.
 */
#include "host/video/shards.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace zepa::host::stream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit in an
// int.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint64_t u64(const Bytes& b, std::size_t at) { return u32(b, at) | std::uint64_t{u32(b, at + 4)} << 32; }

Bytes unit_of(std::size_t size) {
  Bytes unit(size);
  // The second term breaks the 256-byte repeat of the first, so a slice taken from the wrong place
  // does not match by chance.
  for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return unit;
}

struct Sent {
  std::vector<Bytes> shards;
  std::size_t bytes = 0;
};

// The time has eight different bytes, which exposes a wrong byte order. Shards are copied in the
// callback because the spans may point into `scratch`, which ends with this function.
Sent shard(const Bytes& unit, std::uint8_t flags, Parity parity, std::uint32_t id = 7) {
  Sent sent;
  ShardScratch scratch;
  sent.bytes = build_shards(id, flags, 0x0102030405060708ull, unit, scratch, parity,
                            [&](std::span<const std::uint8_t> s) { sent.shards.emplace_back(s.begin(), s.end()); });
  return sent;
}

TEST(Shards, DataShardsCarryTheirHeaderAndSlice) {
  const Bytes unit = unit_of(2500);
  // 2500 bytes give slices of 1200, 1200 and 100. The 0xF0 bits are set on purpose and must be
  // gone from the headers.
  const Sent sent = shard(unit, proto::SHARD_KEYFRAME | proto::SHARD_HEVC | 0xF0, Parity::Off);
  ASSERT_EQ(sent.shards.size(), 3u);
  Bytes joined;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes& s = sent.shards[i];
    EXPECT_EQ(s.size(), proto::SHARD_HEADER_SIZE + (i < 2 ? 1200 : 100));
    EXPECT_EQ(u32(s, 0), 7u);
    EXPECT_EQ(u16(s, 4), i);
    EXPECT_EQ(u16(s, 6), 3u);
    EXPECT_EQ(s[8], proto::SHARD_KEYFRAME | proto::SHARD_HEVC);  // bits above 2 never leak
    EXPECT_EQ(u64(s, 9), 0x0102030405060708ull);
    joined.insert(joined.end(), s.begin() + proto::SHARD_HEADER_SIZE, s.end());
  }
  EXPECT_EQ(joined, unit);
  EXPECT_EQ(sent.bytes, 2500u + 3 * proto::SHARD_HEADER_SIZE);
}

TEST(Shards, ParityGroupCountsFollowTheFrameKind) {
  struct Case {
    std::size_t size;
    bool key;
    std::size_t data, parity;
  };
  // Keyframes get one parity shard for up to 4 data shards, other frames one for up to 8: 17 data
  // shards need 5 or 3. An empty frame still sends one data shard and its parity.
  const Case cases[] = {
      {0, false, 1, 1},      {1200, true, 1, 1},     {1201, true, 2, 1},   {20000, true, 17, 5},
      {20000, false, 17, 3}, {9 * 1200, false, 9, 2}, {8 * 1200, false, 8, 1}, {4 * 1200 + 1, true, 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.key ? " key" : ""));
    const Sent sent = shard(unit_of(c.size), c.key ? proto::SHARD_KEYFRAME : 0, Parity::On);
    ASSERT_EQ(sent.shards.size(), c.data + c.parity);
    for (std::size_t p = 0; p < c.parity; ++p) {
      const Bytes& s = sent.shards[c.data + p];
      EXPECT_EQ(s.size(), proto::PARITY_SHARD_SIZE);
      EXPECT_EQ(u16(s, 4), p);
      EXPECT_EQ(u16(s, 6), c.data);
      EXPECT_EQ(s[8], (c.key ? proto::SHARD_KEYFRAME : 0) | proto::SHARD_PARITY);
      // Parity carries the frame's size, from which a receiver can tell how long a rebuilt last
      // shard really is.
      EXPECT_EQ(u32(s, 17), c.size);
      EXPECT_EQ(u16(s, 21), c.parity);
    }
  }
}

TEST(Shards, ParityOfASingleShortPairPadsWithZeros) {
  const Bytes unit = unit_of(1201);
  const Sent sent = shard(unit, proto::SHARD_KEYFRAME, Parity::On);
  ASSERT_EQ(sent.shards.size(), 3u);
  const Bytes& parity = sent.shards[2];
  // The second shard holds a single byte, so only the first parity byte mixes two values; the
  // other 1199 equal the first shard.
  EXPECT_EQ(parity[proto::PARITY_HEADER_SIZE], unit[0] ^ unit[1200]);
  EXPECT_TRUE(std::equal(unit.begin() + 1, unit.begin() + 1200, parity.begin() + proto::PARITY_HEADER_SIZE + 1));
}

// A receiver that lost any one data shard of a group rebuilds it from the group's parity.
TEST(Shards, EveryGroupRebuildsAnyOneMissingShard) {
  for (const bool key : {true, false}) {
    const Bytes unit = unit_of(20000);
    const Sent sent = shard(unit, key ? proto::SHARD_KEYFRAME : 0, Parity::On);
    const std::size_t count = 17, groups = parity_groups(count, key);
    for (std::size_t lost = 0; lost < count; ++lost) {
      SCOPED_TRACE(testing::Message() << (key ? "key " : "") << "lost " << lost);
      // Shard i belongs to group i % groups, so neighbours lost together fall into different
      // groups. With 5 groups, losing shard 7 means taking parity shard 17 + 2 and removing shards
      // 2 and 12 from it.
      Bytes rebuilt(sent.shards[count + lost % groups].begin() + proto::PARITY_HEADER_SIZE,
                    sent.shards[count + lost % groups].end());
      for (std::size_t i = lost % groups; i < count; i += groups) {
        if (i == lost) continue;
        const Bytes& s = sent.shards[i];
        for (std::size_t k = proto::SHARD_HEADER_SIZE; k < s.size(); ++k) rebuilt[k - proto::SHARD_HEADER_SIZE] ^= s[k];
      }
      // The last shard holds 20000 - 16 x 1200 = 800 bytes, so the remaining 400 rebuilt bytes
      // must be zero padding.
      const std::size_t size = std::min<std::size_t>(1200, unit.size() - lost * 1200);
      EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.begin() + size, unit.begin() + lost * 1200));
      EXPECT_TRUE(std::all_of(rebuilt.begin() + size, rebuilt.end(), [](std::uint8_t b) { return b == 0; }));
    }
  }
}

TEST(Shards, FramesBeyondTheShardLimitAreDropped) {
  const Bytes too_large(proto::MAX_UNIT_SIZE + 1);
  // The same buffer one byte shorter is exactly the limit and fills the maximum number of shards.
  // With the extra byte nothing is sent at all, not even a part.
  const std::span<const std::uint8_t> largest(too_large.data(), proto::MAX_UNIT_SIZE);
  std::size_t count = 0;
  ShardScratch scratch;
  const auto count_it = [&](std::span<const std::uint8_t>) { ++count; };
  (void)build_shards(1, 0, 0, largest, scratch, Parity::Off, count_it);
  EXPECT_EQ(count, proto::MAX_DATA_SHARDS);
  count = 0;
  EXPECT_EQ(build_shards(1, 0, 0, too_large, scratch, Parity::On, count_it), 0u);
  EXPECT_EQ(count, 0u);
}

TEST(Shards, ParameterSetsWithinTheFirst96Bytes) {
  // The 0x55 filler cannot form a start code, so the one placed at `offset` is the only one.
  auto at = [](std::size_t offset, std::uint8_t header, std::size_t size = 200) {
    Bytes b(size, 0x55);
    b[offset] = 0, b[offset + 1] = 0, b[offset + 2] = 1, b[offset + 3] = header;
    return b;
  };
  struct Case {
    Bytes unit;
    bool hevc, want;
  };
  // H.264 keeps the type in the low 5 bits: 0x67 and 0x27 both give 7, 0x65 gives 5. HEVC keeps it
  // one bit higher: 0x40 gives 32, 0x42 gives 33. A start code with no byte after it must not
  // cause a read past the end.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x40, 0x01, 0x0C}, true, true},  // 4-byte start code: found at offset 1
      {{0, 0, 0, 1, 0x42, 0x01}, true, false},        // SPS is not the VPS
      {{0, 0, 0, 1, 0x67, 0x42}, false, true},
      {{0, 0, 0, 1, 0x27}, false, true},               // nal_ref_idc bits do not matter
      {{0, 0, 0, 1, 0x65}, false, false},
      {at(92, 0x67), false, true},                     // header byte at 95
      {at(93, 0x67), false, false},                    // header byte at 96: outside
      {at(92, 0x67, 96), false, true},
      {{0, 0, 1}, false, false},
      {{}, true, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(has_parameter_sets(cases[i].unit, cases[i].hevc), cases[i].want);
  }
}

TEST(Shards, FecVariableOverridesTheDefaultOnlyWhenExact) {
  struct Case {
    std::optional<std::string_view> env;
    bool fec_default;
    Parity want;
  };
  // Anything but exactly "1" or "0" leaves the default in force: "10" does not count as "1", and
  // an empty value acts like an unset one.
  const Case cases[] = {
      {"1", false, Parity::On},      {"0", true, Parity::Off},     {"yes", false, Parity::Off},
      {"10", true, Parity::On},      {std::nullopt, true, Parity::On}, {"", false, Parity::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    EXPECT_EQ(parity_for(c.env, c.fec_default), c.want);
  }
}

}  // namespace
}  // namespace zepa::host::stream
