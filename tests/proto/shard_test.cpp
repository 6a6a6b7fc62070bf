/*
 * Pins the 17-byte shard header and the parity fields after it, and checks that parse_shard
 * recovers what the two put functions wrote.
 */
#include "proto/shard.hpp"

#include <gtest/gtest.h>

#include <array>

#include "support/hex.hpp"

namespace zepa::proto {
namespace {

using test::hex_of;

// Apart from the flags, the bytes on the wire count up from 01 to 10 hex, so a misplaced field is
// easy to spot.
constexpr ShardHeader SAMPLE{0x04030201, 0x0605, 0x0807, SHARD_KEYFRAME | SHARD_HEVC, 0x100f0e0d0c0b0a09};

TEST(Shard, HeadersHaveTheirGoldenBytesAndParseBack) {
  std::array<std::uint8_t, PARITY_SHARD_SIZE> bytes{};
  put_shard_header(bytes, SAMPLE);
  EXPECT_EQ(hex_of(std::span(bytes).first(SHARD_HEADER_SIZE)),
            "01020304" "0506" "0708" "03" "090a0b0c0d0e0f10");  // id, index, count, flags, time
  const std::optional<Shard> data = parse_shard(std::span(bytes).first(SHARD_HEADER_SIZE + 5));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->frame_id, SAMPLE.frame_id);
  EXPECT_EQ(data->index, SAMPLE.index);
  EXPECT_EQ(data->count, SAMPLE.count);
  EXPECT_EQ(data->capture_us, SAMPLE.capture_us);
  EXPECT_EQ(data->bytes.size(), 5u);

  ShardHeader parity = SAMPLE;
  parity.index = 2;
  // With this flag set, the six bytes after the header are read as unit length and groups, not as
  // shard data.
  parity.flags |= SHARD_PARITY;
  put_parity_header(bytes, parity, 0x14131211, 0x0003);
  EXPECT_EQ(hex_of(std::span(bytes).subspan(SHARD_HEADER_SIZE, 6)), "11121314" "0300");  // unit length, groups
  const std::optional<Shard> parsed = parse_shard(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->parity());
  EXPECT_EQ(parsed->frame_length, 0x14131211u);
  EXPECT_EQ(parsed->groups, 3u);
  EXPECT_EQ(parsed->bytes.size(), SHARD_DATA_SIZE);
}

}  // namespace
}  // namespace zepa::proto
