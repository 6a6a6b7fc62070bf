#include "client/video/video.hpp"

#include <gtest/gtest.h>

namespace zepa::client::video {
namespace {

TEST(DestinationRect, LetterboxesAndPillarboxes) {
  struct Case {
    std::uint32_t pw, ph, cw, ch;
    Rect rect;
  } cases[] = {
      {1280, 720, 1000, 1000, {0, 219, 1000, 781}},      // bars above and below
      {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},       // same ratio fills the window
      {1920, 1080, 1001, 1000, {0, 218, 1001, 781}},     // 563.06 rounds down, 218.5 too
      {720, 1280, 1000, 1000, {219, 0, 781, 1000}},      // bars left and right
      {1920, 1080, 0, 0, {0, 0, 1, 0}},                  // a minimised window counts as 1 x 1
      {0, 1080, 800, 600, {0, 0, 800, 600}},             // no picture size: the whole window
      {4096, 2160, 4000000000u, 3, {1999999997, 0, 2000000002, 3}},  // no overflow on big sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.cw << "x" << c.ch);
    const Rect r = destination_rect(c.pw, c.ph, c.cw, c.ch);
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
  }
}

}  // namespace
}  // namespace zepa::client::video
