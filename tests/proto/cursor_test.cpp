/*
 * Pins the cursor header to its exact 13 bytes, reads it back and refuses a payload one byte
 * short. The field bytes count up from 01, so swapped fields or byte order would show: 0x0201 is
 * sent low byte first, as 01 02.
 */
#include "proto/cursor.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace zepa::proto {
namespace {

TEST(CursorHeader, GoldenBytesRoundTripAndShortPayloads) {
  const CursorHeader header{true, 0x0201, 0x0403, 0x0605, 0x0807, 0x0a09};
  const auto bytes = header.encode();
  EXPECT_EQ(test::hex_of(bytes), "01" "0102" "0304" "0506" "0708" "090a" "0000");
  const std::optional<CursorHeader> back = CursorHeader::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->visible);
  EXPECT_EQ(back->hot_x, header.hot_x);
  EXPECT_EQ(back->hot_y, header.hot_y);
  EXPECT_EQ(back->width, header.width);
  EXPECT_EQ(back->height, header.height);
  EXPECT_EQ(back->frame_width, header.frame_width);
  EXPECT_FALSE(CursorHeader::decode(std::span(bytes).first(CursorHeader::SIZE - 1)));
}

}  // namespace
}  // namespace zepa::proto
