/*
 * Checks which JSON values count as an appid, where a picture lands over its box, and what
 * draw_cover records on a headless canvas. The drawing test first computes the placement with
 * cover_placement, then expects the recorded operation to have the same width and to be centred on
 * the box in both languages.
 */
#include "ui/native/covers/covers.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"
#include "ui/native/record.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;

TEST(Covers, AppidOnlyFromAJsonIntegerOf32Bits) {
  const struct {
    const char* steam;
    std::optional<std::uint32_t> appid;
  } cases[] = {
      {"570", 570u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294968026", std::nullopt},  // 730 past 2^32: a cast would show that game's cover
      {"-1", std::nullopt},
      {"570.0", std::nullopt},
      {"\"570\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[570]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steam);
    EXPECT_EQ(steam_appid(json::parse(c.steam)), c.appid);
  }
}

TEST(Covers, PictureCoversTheBoxCroppedEquallyAndMirroredInArabic) {
  test::ManualClock clock;
  Headless handles;
  App app{headless_platform(handles), std::make_shared<SharedState>(), clock};
  app.width = 1000;
  const R box{108, 208, 54, 80};
  // 920 x 430 scaled by 80 / 430 is 171.16 wide: 58.58 cropped on each side of the 54.
  const R placed = cover_placement(box, 920, 430);
  EXPECT_FLOAT_EQ(placed.h, 80);
  EXPECT_FLOAT_EQ(placed.w, 920.0f * 80 / 430);
  EXPECT_FLOAT_EQ(box.x - placed.x, placed.x + placed.w - (box.x + box.w));
  EXPECT_FLOAT_EQ(placed.y, 208);
  // 54 / 600 = 0.09 makes the picture 54 x 81, so half a unit hangs over the 80 high box at the
  // top and at the bottom.
  const R tall = cover_placement(box, 600, 900);  // scaled to the width, cropped top and bottom
  EXPECT_FLOAT_EQ(tall.w, 54);
  EXPECT_FLOAT_EQ(box.y - tall.y, tall.y + tall.h - (box.y + box.h));

  ASSERT_TRUE(handles.canvas->begin(app.palette.background));
  const auto image = handles.canvas->image(Pixels{920, 430, {}});
  ASSERT_TRUE(image);
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    app.arabic = arabic;
    draw_cover(app, box, 8, *image);
    const json& op = handles.canvas->ops().back();
    EXPECT_EQ(op["op"], "picture");
    // Only the box is mirrored: its right edge 162 becomes the left edge 1000 - 162 = 838. The
    // crop stays equal, so the picture's centre is x + 27 either way.
    const float x = arabic ? 1000 - 108 - 54 : 108;
    EXPECT_EQ(op["clip"], json::array({x, 208, 54, 80}));
    EXPECT_EQ(op["radius"], 8);
    EXPECT_FLOAT_EQ(op["placed"][0].get<float>(), x + 27 - placed.w / 2);
    EXPECT_FLOAT_EQ(op["placed"][2].get<float>(), placed.w);
  }
  const std::size_t drawn = handles.canvas->ops().size();
  // A width of zero gives no scale to work with, so the call must leave the list of operations as
  // it was.
  draw_cover(app, box, 8, Image{image->native, 0, 430});
  EXPECT_EQ(handles.canvas->ops().size(), drawn);
}

}  // namespace
}  // namespace zepa::ui::native
