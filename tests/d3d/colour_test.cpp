#include "d3d/colour.hpp"

#include <gtest/gtest.h>

namespace zepa::d3d {
namespace {

TEST(Colour, Bt709LimitedRangeValues) {
  struct Case {
    std::uint8_t r, g, b;
    Yuv want;
  };
  const Case cases[] = {
      {0, 0, 0, {16, 128, 128}},       {255, 255, 255, {235, 128, 128}}, {255, 0, 0, {63, 102, 240}},
      {0, 255, 0, {173, 42, 26}},      {0, 0, 255, {32, 240, 118}},      {128, 128, 128, {126, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    const Yuv got = rgb_to_yuv709(c.r, c.g, c.b);
    EXPECT_EQ(int(got.y), int(c.want.y));
    EXPECT_EQ(int(got.u), int(c.want.u));
    EXPECT_EQ(int(got.v), int(c.want.v));
  }
}

Picture solid_bgra(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p = make_picture(PixelFormat::Bgra, w, h);
  for (std::size_t i = 0; i < p.bytes.size(); i += 4) p.bytes[i] = b, p.bytes[i + 1] = g, p.bytes[i + 2] = r;
  return p;
}

TEST(Colour, BlackPicturesHoldLimitedRangeBlack) {
  const Picture nv12 = make_picture(PixelFormat::Nv12, 4, 2);
  ASSERT_EQ(nv12.bytes.size(), 8u + 4u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(nv12.bytes[i], 16);
  for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(nv12.bytes[i], 128);
  const Picture ayuv = make_picture(PixelFormat::Ayuv, 1, 1);
  EXPECT_EQ(ayuv.bytes, (std::vector<std::uint8_t>{128, 128, 16, 255}));
}

TEST(Colour, ConvertScalesTheCropIntoTheLetterboxAndBlacksTheBars) {
  // Left half red, right half white; only the right half is cropped.
  Picture source = solid_bgra(8, 4, 255, 0, 0);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 4; x < 8; ++x) {
      std::uint8_t* px = &source.bytes[(y * 8 + x) * 4];
      px[0] = px[1] = px[2] = 255;
    }
  }
  Picture ayuv = make_picture(PixelFormat::Ayuv, 8, 4);
  convert(source, {4, 0, 8, 4}, ayuv, {2, 0, 6, 4});
  for (std::uint32_t x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(luma_at(ayuv, x, 1), x >= 2 && x < 6 ? 235 : 16);
  }

  Picture nv12 = make_picture(PixelFormat::Nv12, 8, 4);
  convert(source, {0, 0, 4, 4}, nv12, {0, 0, 8, 4});  // red scaled up twice
  EXPECT_EQ(luma_at(nv12, 7, 3), 63);
  EXPECT_EQ(nv12.bytes[32], 102);  // first chroma pair
  EXPECT_EQ(nv12.bytes[33], 240);
}

// Every luma byte is its pixel's conversion and every chroma pair the rounded mean of its
// 2 x 2 block, bar pixels counting as black, also for blocks the picture's edge cuts at odd
// offsets and sizes.
TEST(Colour, Nv12BlocksAtOddEdgesAverageWithTheBars) {
  Picture source = make_picture(PixelFormat::Bgra, 5, 3);
  for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const Rect dest{1, 1, 6, 4};  // 5 x 3 pixels, one to one
  Picture out = make_picture(PixelFormat::Nv12, 7, 5);
  convert(source, {0, 0, 5, 3}, out, dest);
  const auto pixel = [&](int x, int y) {
    if (x < dest.left || x >= dest.right || y < dest.top || y >= dest.bottom) return BLACK_YUV;
    const std::uint8_t* px = &source.bytes[((y - dest.top) * 5 + (x - dest.left)) * 4];
    return rgb_to_yuv709(px[2], px[1], px[0]);
  };
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(luma_at(out, x, y), pixel(x, y).y);
      if (x % 2 != 0 || y % 2 != 0) continue;
      int u = 0, v = 0;
      for (int k = 0; k < 4; ++k) {
        const int bx = x + k % 2, by = y + k / 2;
        const Yuv c = bx < 7 && by < 5 ? pixel(bx, by) : BLACK_YUV;
        u += c.u, v += c.v;
      }
      const std::size_t at = 7 * 5 + (y / 2 * 4 + x / 2) * 2;
      EXPECT_EQ(out.bytes[at], (u + 2) / 4);
      EXPECT_EQ(out.bytes[at + 1], (v + 2) / 4);
    }
  }
}

TEST(Colour, EmptyOrOutsideRectanglesLeaveBlack) {
  const Picture source = solid_bgra(4, 4, 255, 255, 255);
  Picture out = make_picture(PixelFormat::Nv12, 4, 4);
  convert(source, {0, 0, 0, 4}, out, {0, 0, 4, 4});
  EXPECT_EQ(luma_at(out, 1, 1), 16);
  convert(source, {-10, -10, 100, 100}, out, {2, 2, 50, 50});  // clipped to both pictures
  EXPECT_EQ(luma_at(out, 1, 1), 16);
  EXPECT_EQ(luma_at(out, 3, 3), 235);
}

// A pass over only the rows whose source changed leaves what a whole pass over the new source
// gives: one to one, scaled into bars at odd offsets, with a short flag list (the rest count
// as changed), and tall enough for the rows to be shared out over threads.
TEST(Colour, ChangedRowsPassEqualsAWholePass) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::uint32_t source_w, source_h, out_w, out_h;
    Rect crop, dest;
    std::vector<std::uint8_t> flags;  // also the rows drawn again
  };
  std::vector<std::uint8_t> tall(320, 0);
  tall[3] = tall[100] = tall[101] = tall[300] = 1;
  const Case cases[] = {
      {"one to one", PixelFormat::Nv12, 16, 12, 16, 12, {0, 0, 16, 12}, {0, 0, 16, 12},
       {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
      {"scaled into bars", PixelFormat::Nv12, 16, 12, 19, 13, {1, 1, 15, 10}, {1, 3, 18, 12}, {0, 0, 1, 0, 0, 0, 0, 1}},
      {"4:4:4", PixelFormat::Ayuv, 16, 12, 8, 11, {2, 0, 16, 9}, {0, 1, 7, 10}, {0, 1, 0, 0, 0, 0, 1}},
      {"in bands", PixelFormat::Nv12, 64, 320, 64, 320, {0, 0, 64, 320}, {0, 0, 64, 320}, tall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture source = make_picture(PixelFormat::Bgra, c.source_w, c.source_h);
    for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    Picture partial = make_picture(c.format, c.out_w, c.out_h);
    convert(source, c.crop, partial, c.dest);

    const auto& flags = c.flags;
    const std::size_t row_bytes = std::size_t{c.source_w} * 4;
    for (std::uint32_t y = 0; y < c.source_h; ++y) {
      if (y < flags.size() && flags[y] == 0) continue;
      for (std::size_t i = y * row_bytes; i < (y + 1) * row_bytes; ++i) {
        source.bytes[i] = static_cast<std::uint8_t>(i * 101 + 3);
      }
    }
    convert_changed(source, c.crop, partial, c.dest, flags);
    Picture whole = make_picture(c.format, c.out_w, c.out_h);
    convert(source, c.crop, whole, c.dest);
    EXPECT_EQ(partial.bytes, whole.bytes);
  }
}

}  // namespace
}  // namespace zepa::d3d
