// The fake window table of the native build, through the whole `apps` interface.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/apps.hpp"
#include "apps/sim.hpp"
#include "support/temp_dir.hpp"

namespace zepa::apps {
namespace {

// Writes a window table to a temporary file and points ZEPA_SIM_WINDOWS at it, so the apps
// functions under test answer from these seven rows.
class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(path_) << "101|Game|C:\\Games\\game.exe|vi|0|0|0|0\n"
                            "102|Game|C:\\Games\\game.exe|v|1280|720|100|50\n"
                            "103|Palette|C:\\Apps\\paint.exe|vt|300|300|0|0\n"
                            "104|ZEPA|C:\\ZEPA\\zepa.exe|v|900|600|0|0\n"
                            "105|Small|C:\\Apps\\small.exe|v|199|500|0|0\n"
                            "106|Closed|C:\\Apps\\gone.exe|vg|800|600|0|0\n"
                            "107|Game 2|C:\\Games\\game.exe|v|1280|720|0|0\n";
  }
  test::TempDir dir_;
  // Members are initialised in the order declared: the path needs the directory, and the guard
  // needs the path.
  std::string path_ = (dir_.path() / "windows").string();
  test::EnvGuard env_{"ZEPA_SIM_WINDOWS", path_};
};

TEST_F(FakeDesktop, ListsShareableWindowsInOrder) {
  const auto windows = list();
  std::vector<std::int64_t> handles;
  for (const auto& w : windows) handles.push_back(w.hwnd);
  // 103 to 106 fall out for different reasons: 104 has the title ZEPA, 105 is 199 wide where 200
  // is the least, and 106 is gone. 101 stays although minimised.
  EXPECT_EQ(handles, (std::vector<std::int64_t>{101, 102, 107}));
  EXPECT_EQ(windows[1].width, 1280);
  EXPECT_EQ(windows[1].exe, "game.exe");
  // 101 runs the same program but is minimised, so the choice is between 102 and 107.
  EXPECT_EQ(find_by_exe("GAME.EXE"), 107);  // two equal visible ones: the lower one
  EXPECT_EQ(find_by_exe("gone.exe"), std::nullopt);
  EXPECT_EQ(describe(0), std::nullopt);
  EXPECT_EQ(describe(106), std::nullopt);
  EXPECT_EQ(exe_of(103), "paint.exe");
  EXPECT_EQ(path_of(999), "");
  EXPECT_TRUE(is_window(103));  // a window, if not a shareable one
  EXPECT_FALSE(is_window(106));
  EXPECT_FALSE(is_window(999));
}

TEST_F(FakeDesktop, ClientRectInScreenCoordinatesAndFocusIsRecorded) {
  const auto rect = client_rect(102);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->left, 100);
  EXPECT_EQ(rect->top, 50);
  // The row gives size before position: 100 + 1280 = 1380 and 50 + 720 = 770.
  EXPECT_EQ(rect->right, 1380);
  EXPECT_EQ(rect->bottom, 770);
  EXPECT_FALSE(client_rect(101));  // minimised
  EXPECT_FALSE(client_rect(106));  // gone
  focus(101);
  EXPECT_EQ(sim::focused().back(), 101);
}

}  // namespace
}  // namespace zepa::apps
