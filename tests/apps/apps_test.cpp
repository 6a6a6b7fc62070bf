/*
 * Tests the rules for offering windows, without a real desktop. Facts stands in for what the
 * system reports about one window, and shareable turns it into an AppWindow or refuses it.
 * pick_by_exe then chooses among such windows by program name, and exe_from_path supplies that
 * name from a full path.
 */
#include "apps/apps.hpp"

#include <gtest/gtest.h>

namespace zepa::apps {
namespace {

// The defaults describe a window that is listed, 1290 - 10 = 1280 wide and 740 - 20 = 720 high. A
// test changes only the fact it is about.
struct Facts final : WindowFacts {
  bool visible_ = true, owner_ = false, tool_ = false, cloaked_ = false, own_ = false, iconic_ = false;
  std::string title_ = "Game", path_ = "C:\\Games\\game.exe";
  std::optional<Rect> rect_ = Rect{10, 20, 1290, 740};
  bool visible() override { return visible_; }
  bool has_owner() override { return owner_; }
  bool tool_window() override { return tool_; }
  bool cloaked() override { return cloaked_; }
  std::string title() override { return title_; }
  bool this_process() override { return own_; }
  std::string path() override { return path_; }
  bool minimised() override { return iconic_; }
  std::optional<Rect> client_rect() override { return rect_; }
};

TEST(Shareable, WindowRuleTable) {
  struct Case {
    const char* name;
    void (*change)(Facts&);
    bool listed;
  };
  // The size limits are inclusive: 200 x 150 passes, while one pixel less either way fails. A
  // missing rectangle is refused unless the window is minimised, and an unreadable path does not
  // exclude a window. The title ZEPA must match as a whole.
  const Case cases[] = {
      {"an ordinary window", [](Facts&) {}, true},
      {"hidden", [](Facts& f) { f.visible_ = false; }, false},
      {"has an owner", [](Facts& f) { f.owner_ = true; }, false},
      {"tool window", [](Facts& f) { f.tool_ = true; }, false},
      {"cloaked", [](Facts& f) { f.cloaked_ = true; }, false},
      {"empty title", [](Facts& f) { f.title_ = ""; }, false},
      {"title of blanks", [](Facts& f) { f.title_ = " \t\xE3\x80\x80 "; }, false},
      {"own main window title", [](Facts& f) { f.title_ = "ZEPA"; }, false},
      {"title containing ZEPA", [](Facts& f) { f.title_ = "ZEPA - notes"; }, true},
      {"the desktop", [](Facts& f) { f.title_ = "Program Manager"; }, false},
      {"this process", [](Facts& f) { f.own_ = true; }, false},
      {"zepa.exe in any case", [](Facts& f) { f.path_ = "C:\\Apps\\ZePa.EXE"; }, false},
      {"TextInputHost", [](Facts& f) { f.path_ = "C:\\Windows\\textinputhost.exe"; }, false},
      {"process cannot be opened", [](Facts& f) { f.path_ = ""; }, true},
      {"199 x 500", [](Facts& f) { f.rect_ = Rect{0, 0, 199, 500}; }, false},
      {"200 x 149", [](Facts& f) { f.rect_ = Rect{0, 0, 200, 149}; }, false},
      {"200 x 150", [](Facts& f) { f.rect_ = Rect{0, 0, 200, 150}; }, true},
      {"no client rectangle", [](Facts& f) { f.rect_ = std::nullopt; }, false},
      {"minimised of any size", [](Facts& f) { f.iconic_ = true; f.rect_ = std::nullopt; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one change cannot leak into the next.
    Facts facts;
    c.change(facts);
    EXPECT_EQ(shareable(facts, 77).has_value(), c.listed);
  }
}

TEST(Shareable, DescribesTheWindow) {
  Facts facts;
  facts.title_ = "  Game  ";
  const auto w = shareable(facts, 77);
  ASSERT_TRUE(w);
  // The title keeps its outer blanks; they matter only when nothing else is in it.
  EXPECT_EQ(w->title, "  Game  ");
  EXPECT_EQ(w->exe, "game.exe");
  EXPECT_EQ(w->path, "C:\\Games\\game.exe");
  EXPECT_EQ(w->hwnd, 77);
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 720);
  EXPECT_FALSE(w->minimised);

  Facts iconic;
  iconic.iconic_ = true;
  // A minimised window has no client area to measure, so its size is reported as 0 by 0.
  iconic.rect_ = std::nullopt;
  const auto m = shareable(iconic, 78);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->width, 0);
  EXPECT_EQ(m->height, 0);
  EXPECT_TRUE(m->minimised);
}

TEST(PickByExe, PrefersVisibleThenLargestThenLastInOrder) {
  const auto win = [](std::int64_t h, const char* exe, std::int32_t w, std::int32_t ht, bool min) {
    return AppWindow{"t", exe, "", h, w, ht, min};
  };
  struct Case {
    const char* name;
    std::vector<AppWindow> windows;
    std::optional<std::int64_t> expected;
  };
  // Minimised windows lose wherever they stand, then the larger area wins, and on a tie the later
  // entry. In the 64-bit case 70000 x 70000 is 4900000000, which unsigned 32-bit arithmetic would
  // wrap to 605032704, less than the 3600000000 of the other window.
  const Case cases[] = {
      {"visible beats minimised", {win(1, "game.exe", 0, 0, true), win(2, "game.exe", 1280, 720, false)}, 2},
      {"visible beats a later minimised", {win(2, "game.exe", 1280, 720, false), win(1, "game.exe", 0, 0, true)}, 2},
      {"equal sizes: the lower one", {win(1, "game.exe", 800, 600, false), win(2, "Game.exe", 800, 600, false)}, 2},
      {"larger area", {win(1, "game.exe", 1920, 1080, false), win(2, "game.exe", 800, 600, false)}, 1},
      {"area in 64 bits", {win(1, "game.exe", 70000, 70000, false), win(2, "game.exe", 60000, 60000, false)}, 1},
      {"other programs", {win(1, "other.exe", 1920, 1080, false)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The upper-case name also checks that letter case is ignored.
    EXPECT_EQ(pick_by_exe(c.windows, "GAME.EXE"), c.expected);
  }
}

// Without a backslash the whole text is the name; with one at the end the name is empty.
TEST(ExeFromPath, TakesThePartAfterTheLastBackslash) {
  EXPECT_EQ(exe_from_path("C:\\Program Files\\Game\\game.exe"), "game.exe");
  EXPECT_EQ(exe_from_path("game.exe"), "game.exe");
  EXPECT_EQ(exe_from_path(""), "");
  EXPECT_EQ(exe_from_path("C:\\dir\\"), "");
}

}  // namespace
}  // namespace zepa::apps
