#include "client/media/cursor.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Cursor, ShownWidthAndScaledSize) {
  struct Width {
    std::uint32_t w, h, cw, ch, shown;
  } widths[] = {
      {1920, 1080, 1920, 1080, 1920}, {1920, 1080, 1000, 1000, 1000},  // letterboxed: the full width
      {1280, 1024, 1920, 1080, 1350},                                   // pillarboxed
      {0, 1080, 800, 600, 800},       {1920, 1080, 800, 0, 800},
  };
  for (const Width& c : widths) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch);
    EXPECT_EQ(shown_width(c.w, c.h, c.cw, c.ch), c.shown);
  }
  struct Size {
    std::uint32_t w, h, shown, frame, nw, nh;
  } sizes[] = {
      {32, 32, 1920, 1920, 32, 32},
      {32, 32, 960, 1920, 16, 16},
      {32, 32, 100, 1920, 13, 13},    // scale held at 0.4
      {32, 32, 19200, 1920, 128, 128},  // scale held at 4.0
      {32, 11, 1000, 1920, 17, 8},    // 5.73 rounds to 6, raised to 8
      {3, 3, 2880, 1920, 8, 8},
  };
  for (const Size& c : sizes) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.shown << "/" << c.frame);
    const ScaledSize size = scaled_size(c.w, c.h, c.shown, c.frame);
    EXPECT_EQ(size.width, c.nw);
    EXPECT_EQ(size.height, c.nh);
  }
}

TEST(Cursor, HashIsSipHash13WithZeroKeys) {
  // The reference value is CPython's hash of the same bytes with PYTHONHASHSEED=0.
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(shape_hash(pixels, 8, 9), 0xabbd08e0b90be28full);
  EXPECT_NE(shape_hash(pixels, 9, 8), shape_hash(pixels, 8, 9));
}

TEST(Cursor, ResamplingKeepsColourUnderFadingAlpha) {
  // 2 × 2: opaque red on the left, transparent on the right; scaled to 4 × 4.
  const Bytes pixels = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
  const Bytes out = resample(pixels, 2, 2, 4, 4);
  ASSERT_EQ(out.size(), 64u);
  const auto pixel = [&](int x, int y) { return Bytes(out.begin() + (y * 4 + x) * 4, out.begin() + (y * 4 + x) * 4 + 4); };
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(pixel(0, y), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(pixel(1, y), (Bytes{0, 0, 255, 191}));  // premultiplied: still fully red
    EXPECT_EQ(pixel(2, y), (Bytes{0, 0, 255, 63}));
    EXPECT_EQ(pixel(3, y), (Bytes{0, 0, 0, 0}));
  }
  // Alpha of 0.5 or below stays fully transparent, colour included.
  const Bytes faint = {255, 255, 255, 1, 255, 255, 255, 0};
  EXPECT_EQ(resample(faint, 2, 1, 2, 1), (Bytes{255, 255, 255, 1, 0, 0, 0, 0}));
  EXPECT_EQ(resample(faint, 2, 1, 4, 1)[4 * 1 + 3], 0);
}

TEST(Cursor, CacheRebuildsOnlyOnChange) {
  const Bytes pixels(32 * 32 * 4, 200);
  const CursorCache::Shape shape{16, 8, 32, 32, 1920, pixels};
  CursorCache cache;
  EXPECT_TRUE(cache.changed(shape, {48, 48}));
  EXPECT_FALSE(cache.changed(shape, {48, 48}));
  EXPECT_TRUE(cache.changed(shape, {32, 32}));
  cache.forget();  // after a window resize the same shape is built again
  EXPECT_TRUE(cache.changed(shape, {32, 32}));
  const CursorImage image = scale_cursor(shape, {48, 48});
  EXPECT_EQ(image.hot_x, 24u);
  EXPECT_EQ(image.hot_y, 12u);
  EXPECT_EQ(image.bgra.size(), 48u * 48 * 4);
}

}  // namespace
}  // namespace zepa::client
