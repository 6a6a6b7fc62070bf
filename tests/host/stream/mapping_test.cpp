#include <gtest/gtest.h>

#include "host/stream/stream.hpp"

namespace zepa::host::stream {
namespace {

Mapping second_monitor() {
  // 1280 x 720 frame showing a 1920 x 1080 screen to the right of the primary.
  return Mapping{1280, 720, 0, 0, 1280, 720, 1920, 0, 3840, 1080, true};
}

TEST(Mapping, ToScreenMapsFrameUnitsIntoTheSharedArea) {
  const Mapping m = second_monitor();
  struct Case {
    std::int32_t x, y, sx, sy;
  };
  const Case cases[] = {
      {0, 0, 1920, 0},
      {65535, 65535, 3838, 1078},  // the last frame pixel: start of its screen pixel block
      {-5, 70000, 1920, 1078},     // clamped to 0..65535 first
      {32768, 32768, 1920 + 640 * 1920 / 1280, 360 * 1080 / 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const auto got = m.to_screen(c.x, c.y);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, c.sx);
    EXPECT_EQ(got->second, c.sy);
  }
}

TEST(Mapping, BarsLandOnTheNearestEdgeOfTheArea) {
  // 4:3 screen letterboxed into 16:9: picture 240..1040 of 1280.
  const Mapping m{1280, 720, 160, 0, 1120, 720, 0, 0, 1024, 768, true};
  EXPECT_EQ(m.to_screen(0, 0), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  EXPECT_EQ(m.to_screen(65535, 0)->first, 959 * 1024 / 960);
  EXPECT_EQ(m.frame_in_screen_pixels(), 1280u * 1024 / 960);
}

TEST(Mapping, NothingWhileNotValidOrEmpty) {
  Mapping m = second_monitor();
  m.valid = false;
  EXPECT_FALSE(m.to_screen(100, 100));
  m = second_monitor();
  m.frame_width = 0;
  EXPECT_FALSE(m.to_screen(100, 100));
  m = second_monitor();
  m.picture_right = m.picture_left;
  EXPECT_FALSE(m.to_screen(100, 100));
  EXPECT_EQ(Mapping{}.frame_in_screen_pixels(), 0u);
  EXPECT_EQ(second_monitor().frame_in_screen_pixels(), 1920u);
}

}  // namespace
}  // namespace zepa::host::stream
