/*
 * Draws the games view of one device from a fixture document and reads the result back from the
 * frame's JSON: recorded operations, texts and click areas, the latter picked by the number of
 * their act. The device and the page are kept in the app and not in the document, so games() sets
 * both before it draws. Tests that draw create a CoverHome first, because covers are looked up as
 * files. The page arithmetic and the Arabic check are also called directly with edge values.
 */
#include "ui/native/games/games.hpp"

#include <gtest/gtest.h>

#include "os/env.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"
#include "ui/native/covers/covers.hpp"
#include "ui/native/view_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test_views::acts;
using test_views::hits_of;
using test_views::op_of;
using test_views::shows;
using test_views::View;

// The document is read afresh for each call and the View is the caller's, so hover, focus and
// language set on v.app before the call carry over into the frame.
json games(View& v, const std::string& device, std::size_t page = 0) {
  v.app.device = device;
  v.app.page = page;
  const json state = test_views::document("games.json", "seven");
  return v.draw([&](App& app) { games_screen(app, state); });
}

TEST(GamesView, GridColumnsAndPages) {
  const struct {
    float inner, top, bottom;
    std::size_t games, stored;
    GamesGrid grid;
  } cases[] = {
      {900, 176.2f, 410, 7, 5, {4, 1, 2, 1, (900 - 3 * 14) / 4.0f}},  // W = 1000: floor(914 / 214)
      {100, 176.2f, 300, 3, 0, {1, 1, 3, 0, 100}},                      // less than a column: one
      {900, 176.2f, 680, 8, 1, {4, 3, 1, 0, (900 - 3 * 14) / 4.0f}},
      {900, 176.2f, 680, 24, 9, {4, 3, 2, 1, (900 - 3 * 14) / 4.0f}},
  };
  // In the first case 4 columns in 1 row hold 4 games, so 7 games need 2 pages and the stored page
  // 5 becomes 1, the last counted from 0. In the last case 24 games fill two pages of 4 x 3
  // exactly, and no empty third page may follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner);
    const GamesGrid grid = games_grid(c.inner, c.top, c.bottom, c.games, c.stored);
    EXPECT_EQ(grid.columns, c.grid.columns);
    EXPECT_EQ(grid.rows, c.grid.rows);
    EXPECT_EQ(grid.pages, c.grid.pages);
    EXPECT_EQ(grid.page, c.grid.page);
    EXPECT_FLOAT_EQ(grid.tile_width, c.grid.tile_width);
  }
}

TEST(GamesView, StoredPageBeyondTheLastShowsTheLastWithButtonsFromIt) {
  test_views::CoverHome home;
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1000, 430);  // 4 columns, one row: 4 games a page
    const json frame = games(v, "9", 5);
    const auto tiles = hits_of(frame, 19);
    ASSERT_EQ(tiles.size(), 3u);  // games 5 to 7
    EXPECT_EQ(tiles[0]["game"], "steam:4294968026");
    EXPECT_EQ(tiles[0]["device"], "9");
    EXPECT_TRUE(shows(frame, "2 / 2"));
    const auto pages = hits_of(frame, 18);
    ASSERT_EQ(pages.size(), 1u);  // "‹" only
    EXPECT_EQ(pages[0]["page"], 0);
    // The button is 90 wide and starts at 360. Mirrored, its right edge 450 becomes the left edge
    // 1000 - 450 = 550.
    const float x = arabic ? 1000 - (500 - 140) - 90 : 500 - 140;
    EXPECT_EQ(pages[0]["r"], json::array({x, 430 - 70, 90, 34}));
    const auto shortcuts = hits_of(frame, 20);
    ASSERT_EQ(shortcuts.size(), 3u);
    EXPECT_EQ(shortcuts[1]["name"], "Yak");
    // The shortcut button belongs to the tile with the same index and starts 102 below that tile's
    // top.
    EXPECT_EQ(shortcuts[1]["r"][1], tiles[1]["r"][1].get<float>() + 102);
  }
  View v(false, 1000, 430);
  const json first = games(v, "9", 0);
  const auto pages = hits_of(first, 18);
  ASSERT_EQ(pages.size(), 1u);  // "›" only
  EXPECT_EQ(pages[0]["page"], 1);
  EXPECT_TRUE(shows(first, "1 / 2"));
}

TEST(GamesView, ArabicNamesRunRightToLeftInBothLanguages) {
  test_views::CoverHome home;
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 1000, 700);
    const json frame = games(v, "9");
    EXPECT_EQ(op_of(frame, "\u0641\u0648\u0631\u062a\u0646\u0627\u064a\u062a")["format"]["rtl"], true);
    EXPECT_EQ(op_of(frame, "Dota 2")["format"]["rtl"], false);
    // The first letter here is outside ASCII but not Arabic, so the direction must not follow from
    // a high byte alone.
    EXPECT_EQ(op_of(frame, "\u00e9toile")["format"]["rtl"], false);
    EXPECT_TRUE(shows(frame, "\u00c9"));  // its letter circle
    for (const char* source : {"Steam", "Epic Games", "GOG", "PC"}) EXPECT_TRUE(shows(frame, source)) << source;
  }
  // In UTF-8 the block U+0600 to U+06FF is the two-byte sequences with first byte D8 to DB. These
  // checks take its two ends and the nearest neighbour on either side.
  EXPECT_TRUE(has_arabic("x\xD8\x80"));    // U+0600
  EXPECT_TRUE(has_arabic("\xDB\xBF"));     // U+06FF
  EXPECT_FALSE(has_arabic("\xDC\x80"));    // U+0700, Syriac
  EXPECT_FALSE(has_arabic("\xD7\xBF"));    // U+05FF
  // A byte order mark, then a first byte whose second byte is missing: a cut sequence is not an
  // Arabic letter.
  EXPECT_FALSE(has_arabic("\xEF\xBB\xBF\xD8"));
}

TEST(GamesView, SteamCoverOnceTheFileIsThereElseTheLetterCircle) {
  test_views::CoverHome home;
  View v(false, 1000, 700);
  json frame = games(v, "9");
  EXPECT_TRUE(shows(frame, "D"));  // the cover is still missing
  int pictures = 0;
  for (const json& op : frame["ops"]) pictures += op["op"] == "picture";
  EXPECT_EQ(pictures, 0);
  // 4294968026 - 2^32 = 730, so an id cut to 32 bits would have asked for this cover.
  EXPECT_FALSE(COVER_ASKED.contains(730));  // 4294968026 is no appid
  // A picture of 920 x 430 arrives as the cover file (a PNG: the name does not matter).
  const auto picture = os::read_file(std::string(ZEPA_FIXTURE_DIR) + "/ui/cover_920x430.png");
  ASSERT_TRUE(picture);
  ASSERT_TRUE(os::create_dirs(os::parent_folder(cover_file(570))));
  ASSERT_TRUE(os::write_file_atomic(cover_file(570), *picture));
  // The same View draws again, so a cover that was missing in an earlier frame must be found once
  // its file exists.
  frame = games(v, "9");
  EXPECT_FALSE(shows(frame, "D"));
  for (const json& op : frame["ops"]) {
    if (op["op"] != "picture") continue;
    // The tile starts at x = 50 and y = 176.2, and the cover sits 8 inside it. The clip is the 54
    // x 80 box, while the image keeps its own 920 x 430.
    EXPECT_EQ(op["clip"], json::array({58, 176.2f + 8, 54, 80}));
    EXPECT_EQ(op["image"], json::array({920, 430}));
    ++pictures;
  }
  EXPECT_EQ(pictures, 1);
}

TEST(GamesView, HoverAndFocusLightTheTile) {
  test_views::CoverHome home;
  View v(false, 1000, 700);
  v.app.hover = act::PlayGame{"9", "gog:1"};
  json frame = games(v, "9");
  int lit = 0;
  for (const json& op : frame["ops"]) lit += op["op"] == "stroke" && op["width"] == 2;
  EXPECT_EQ(lit, 1);
  // Without this the hovered tile would still be lit and the next count could not tell focus from
  // hover.
  v.app.hover.reset();
  v.app.keyboard = true;
  v.app.focus = 1;  // back is hit 0, the first tile hit 1
  frame = games(v, "9");
  lit = 0;
  // The left edge 50 is that of the first column, which ties the stroke to the focused tile and
  // not just to some lit one.
  for (const json& op : frame["ops"]) lit += op["op"] == "stroke" && op["width"] == 2 && op["r"][0] == 50;
  EXPECT_EQ(lit, 1);
}

TEST(GamesView, OfflineUnknownOrEmptyDevices) {
  test_views::CoverHome home;
  const struct {
    const char* device;
    const char* paragraph;
  } cases[] = {{"5", "gamesOffline"}, {"nope", "gamesOffline"}, {"10", "gamesNone"}};
  // An unknown device id is treated like an offline device, while a known one without games gets
  // its own text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    View v(true, 1000, 700);
    const json frame = games(v, c.device);
    EXPECT_TRUE(shows(frame, v.app.t(c.paragraph)));
    EXPECT_EQ(acts(frame), (std::vector<int>{0}));  // only the way back
    EXPECT_EQ(frame["hits"][0]["view"], 0);
  }
  View v(false, 1000, 700);
  EXPECT_TRUE(shows(games(v, "9"), v.app.t("gamesOn") + " Gaming PC"));
}

}  // namespace
}  // namespace zepa::ui::native
