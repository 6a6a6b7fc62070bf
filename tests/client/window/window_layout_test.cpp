/*
 * Checks the arithmetic and texts behind the window's size, its hint line and its cursor image,
 * mostly as tables of plain inputs and exact results.
 */
#include "client/window/window_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace zepa::client::window {
namespace {

// The box is three quarters of each screen side, and the picture is scaled to fit it: 1920 x 1080
// gives 1440 x 810, and a 1080 x 1920 picture then gets 810 * 1080 / 1920 = 455 pixels of width,
// rounded down.
TEST(WindowLayout, ClientSizeIsThreeQuartersOfTheScreenInThePicturesShape) {
  struct Case {
    std::int32_t screen_w, screen_h;
    std::uint32_t picture_w, picture_h;
    Size size;
  } cases[] = {
      {1280, 1024, 1280, 720, {960, 540}},   // width-bound
      {1920, 1080, 1280, 720, {1440, 810}},  // the same shape as the box
      {1920, 1080, 1080, 1920, {455, 810}},  // height-bound
      {1280, 1024, 0, 720, {960, 768}},      // unknown picture: the whole box
      {1280, 1024, 1280, 0, {960, 768}},
      {320, 200, 1280, 720, {480, 270}},     // a tiny screen counts as 640 × 480
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h) + " " + std::to_string(c.picture_w) +
                 "x" + std::to_string(c.picture_h));
    EXPECT_EQ(client_size(c.screen_w, c.screen_h, c.picture_w, c.picture_h), c.size);
  }
}

// These widths fit 11 pixels per code point plus 60, held between 320 and 1100: 68 * 11 + 60 =
// 808, while counting UTF-16 units would give 819. The hint is centred, so one wider than the
// client area starts left of it: (960 - 1100) / 2 = -70.
TEST(WindowLayout, HintWidthCountsCodePoints) {
  struct Case {
    std::string text;
    std::int32_t width, left;  // left in a 960-pixel client area
  } cases[] = {
      {std::string(20, 'x'), 320, 320},
      {std::string(100, 'x'), 1100, -70},
      {std::string(200, 'x'), 1100, -70},
      // 68 code points; its UTF-16 form has 69 units.
      {hint_text(Hint::Captured, false, 'Z'), 808, 76},
      {hint_text(Hint::Captured, true, 'Z'), 665, 147},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hint_width(c.text), c.width);
    EXPECT_EQ(hint_left(960, c.width), c.left);
  }
}

TEST(WindowLayout, HintTextsNameTheLockLetter) {
  EXPECT_EQ(hint_text(Hint::Free, false, 'K'),
            "🔓  Mouse and keyboard are yours  ·  click the game or Ctrl+Alt+Shift+K to give them back");
  EXPECT_EQ(hint_text(Hint::Free, true, 'K'), "🔓  الماوس والكيبورد لك  ·  اضغط على اللعبة أو Ctrl+Alt+Shift+K لترجعهم");
  EXPECT_EQ(hint_text(Hint::Captured, true, '7'), "🔒  الماوس والكيبورد للبي سي  ·  Ctrl+Alt+Shift+7 لفكّهم");
  EXPECT_EQ(hint_text(Hint::NextScreen, false, 'Z'), "🖥  Next screen");
  EXPECT_EQ(hint_text(Hint::NextScreen, true, 'Z'), "🖥  الشاشة التالية");
}

TEST(WindowLayout, CursorPixelsArePremultiplied) {
  const std::vector<std::uint8_t> straight = {200, 100, 50, 255, 200, 100, 50, 128, 255, 255, 255, 0, 9, 9, 9, 9};
  // Each colour is multiplied by alpha / 255 and alpha stays: 200 at alpha 128 becomes 100, and 9
  // at alpha 9 becomes 0.
  EXPECT_EQ(premultiplied(straight, 2, 2),
            (std::vector<std::uint8_t>{200, 100, 50, 255, 100, 50, 25, 128, 0, 0, 0, 0, 0, 0, 0, 9}));
  // Only the image's own pixels, even when more bytes follow.
  EXPECT_EQ(premultiplied(straight, 1, 1).size(), 4u);
}

// Four bytes per pixel are needed. -2 x -2 multiplies out to the 16 bytes given, so the sign has
// to be checked on its own.
TEST(WindowLayout, CursorSidesMustBeCoveredByThePixels) {
  struct Case {
    std::int32_t w, h;
    std::size_t bytes;
    bool fits;
  } cases[] = {
      {2, 2, 16, true},        {2, 2, 15, false}, {0, 2, 16, false}, {2, 0, 16, false}, {-2, -2, 16, false},
      {65536, 65536, 16, false},  // 2^34 bytes wanted: a 32-bit product would wrap to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(cursor_fits(c.w, c.h, c.bytes), c.fits);
  }
}

}  // namespace
}  // namespace zepa::client::window
