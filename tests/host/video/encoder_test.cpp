/*
 * Checks the encoder helpers that need no encoder: ranking by graphics vendor, rate conversion,
 * buffer sizing and event classification. The tests are independent and call plain functions with
 * literal values.
 */
#include "host/video/encoder.hpp"

#include <gtest/gtest.h>

namespace zepa::host::encoder {
namespace {

TEST(Encoder, VendorEncodersComeFirstInEnumerationOrder) {
  const std::vector<std::string> names{"Intel Quick Sync Video H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT",
                                       "AMDh264Encoder", "Radeon HEVC", "Microsoft Software Encoder",
                                       "nvidia second"};
  struct Case {
    std::uint32_t vendor;
    std::vector<std::size_t> want;
  };
  // Matching names move to the front and both groups keep their order: 0x10DE lifts 1 and 5,
  // ignoring case, then 0, 2, 3, 4 follow. An unknown vendor changes nothing.
  const Case cases[] = {
      {0x10DE, {1, 5, 0, 2, 3, 4}},
      {0x8086, {0, 1, 2, 3, 4, 5}},
      {0x1002, {2, 3, 0, 1, 4, 5}},
      {0x1022, {2, 3, 0, 1, 4, 5}},
      {0x1234, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    EXPECT_EQ(order_by_vendor(names, c.vendor), c.want);
  }
}

TEST(Encoder, BitrateSaturatesAt32Bits) {
  EXPECT_EQ(bits_per_second(0), 0u);
  EXPECT_EQ(bits_per_second(20000), 20'000'000u);
  EXPECT_EQ(bits_per_second(4'294'967), 4'294'967'000u);
  // 4,294,968,000 is 705 above the 32-bit maximum.
  EXPECT_EQ(bits_per_second(4'294'968), 4'294'967'295u);
  EXPECT_EQ(bits_per_second(UINT32_MAX), 4'294'967'295u);
}

TEST(Encoder, OutputBuffersHoldAtLeastTwoBytesPerPixel) {
  EXPECT_EQ(output_buffer_size(1000, 1920, 1080), 2u * 1920 * 1080);
  EXPECT_EQ(output_buffer_size(5'000'000, 1920, 1080), 5'000'000u);
  // Twice 65535 x 65535 exceeds 32 bits, so the size is capped instead of wrapping to a small
  // buffer.
  EXPECT_EQ(output_buffer_size(0, 65535, 65535), UINT32_MAX);
}

TEST(Encoder, MediaEventTypes) {
  EXPECT_EQ(classify_event(601), Event::NeedInput);
  EXPECT_EQ(classify_event(602), Event::HaveOutput);
  EXPECT_EQ(classify_event(603), Event::DrainComplete);
  EXPECT_EQ(classify_event(604), Event::Other);
  EXPECT_EQ(classify_event(0), Event::Other);
}

}  // namespace
}  // namespace zepa::host::encoder
