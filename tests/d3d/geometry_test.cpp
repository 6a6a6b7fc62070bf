#include "d3d/geometry.hpp"

#include <gtest/gtest.h>

namespace zepa::d3d {
namespace {

TEST(FitRect, LetterboxesToTheSourceAspect) {
  struct Case {
    std::uint32_t sw, sh, dw, dh;
    Rect want;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720, {0, 0, 1280, 720}},    // same aspect: the whole frame
      {2560, 1080, 1920, 1080, {0, 135, 1920, 945}},  // wider: bars above and below
      {1920, 1200, 1920, 1080, {96, 0, 1824, 1080}},  // taller: bars left and right
      {1280, 1024, 1920, 1080, {285, 0, 1635, 1080}},
      {0, 1080, 1280, 720, {0, 0, 1280, 720}},
      {1920, 1080, 0, 720, {0, 0, 0, 720}},
      {3, 1, 4, 4, {0, 1, 4, 2}},  // height truncates, then the offset halves what is left
      {4'000'000'000u, 4'000'000'000u, 4'000'000'000u, 2u, {1'999'999'999, 0, 2'000'000'001, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh);
    EXPECT_EQ(fit_rect(c.sw, c.sh, c.dw, c.dh), c.want);
  }
}

}  // namespace
}  // namespace zepa::d3d
