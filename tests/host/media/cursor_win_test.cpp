// The GDI rendering of real cursors: a monochrome one with every mask combination, and a
// colour one with an alpha channel.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/media/cursor.hpp"
#include "os/win.hpp"

namespace zepa::host::cursor {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Pixels take four bytes each, blue first and alpha last, with the top row first: (10, 2) in a
// shape 32 wide starts at byte (2 * 32 + 10) * 4 = 296. Nothing checks x and y, so they must lie
// inside the shape.
Pixel at(const Shape& shape, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * shape.width + x) * 4;
  return {shape.bgra[i], shape.bgra[i + 1], shape.bgra[i + 2], shape.bgra[i + 3]};
}

std::uint64_t handle_of(HCURSOR cursor) { return reinterpret_cast<std::uintptr_t>(cursor); }

TEST(CursorOnWindows, MonochromeMasksBecomeStraightAlphaAndInvertedGrey) {
  // Bands of 8 rows: transparent (AND 1, XOR 0), black (0, 0), white (0, 1), inverting (1, 1).
  std::vector<BYTE> and_plane(32 * 4), xor_plane(32 * 4);
  for (int y = 0; y < 32; ++y) {
    const int band = y / 8;
    for (int b = 0; b < 4; ++b) {
      // One bit per pixel makes a row of 32 pixels four bytes long, hence y * 4 + b. Rows 24 to 31
      // are band 3 and get 0xFF in both planes, the inverting case.
      and_plane[y * 4 + b] = band == 0 || band == 3 ? 0xFF : 0x00;
      xor_plane[y * 4 + b] = band >= 2 ? 0xFF : 0x00;
    }
  }
  HCURSOR cursor = CreateCursor(GetModuleHandleW(nullptr), 3, 5, 32, 32, and_plane.data(), xor_plane.data());
  ASSERT_NE(cursor, nullptr);
  const auto shape = render(handle_of(cursor));
  // Destroyed before the assertions on the shape, since a failing ASSERT returns from the test at
  // once and would leak the cursor.
  DestroyCursor(cursor);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 32);
  EXPECT_EQ(shape->height, 32);
  EXPECT_EQ(shape->hot_x, 3);
  EXPECT_EQ(shape->hot_y, 5);
  EXPECT_EQ(shape->bgra.size(), 4096u);
  EXPECT_EQ(at(*shape, 10, 2), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(*shape, 10, 10), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(at(*shape, 10, 18), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(at(*shape, 10, 26), (Pixel{0x80, 0x80, 0x80, 0xFF}));
}

TEST(CursorOnWindows, ColourCursorKeepsItsAlphaAndLargeOnesHaveNoShape) {
  const auto make = [](int side, std::uint32_t pixel) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = side;
    // A negative height makes the rows of the bitmap run from the top down.
    header.bV5Height = -side;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    auto* p = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < side * side; ++i) p[i] = pixel;
    HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
    // FALSE makes this a cursor and not an icon, so the hot spot (1, 1) counts.
    ICONINFO info{FALSE, 1, 1, mask, colour};
    HCURSOR cursor = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the originals still have to be deleted here.
    DeleteObject(mask);
    DeleteObject(colour);
    return cursor;
  };
  HCURSOR half_white = make(32, 0x80FFFFFF);  // icon bitmaps hold straight alpha: 50 % white
  ASSERT_NE(half_white, nullptr);
  const auto shape = render(handle_of(half_white));
  DestroyCursor(half_white);
  ASSERT_TRUE(shape);
  const Pixel p = at(*shape, 4, 4);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_NEAR(p[0], 255, 2);
  EXPECT_NEAR(p[2], 255, 2);

  HCURSOR large = make(128, 0xFF000000);
  ASSERT_NE(large, nullptr);
  // A cursor of 128 pixels a side gives no shape although its handle is valid, so callers have to
  // cope with an empty result.
  EXPECT_FALSE(render(handle_of(large)));
  DestroyCursor(large);
}

TEST(CursorOnWindows, SystemArrowRenders) {
  const auto info = poll();
  ASSERT_TRUE(info);
  // With a null module LoadCursorW returns a shared system cursor, which must not be destroyed,
  // unlike the cursors made above.
  const auto shape = render(handle_of(LoadCursorW(nullptr, IDC_ARROW)));
  ASSERT_TRUE(shape);
  EXPECT_GE(shape->width, 1);
  EXPECT_LE(shape->width, 96);
}

}  // namespace
}  // namespace zepa::host::cursor
