// The window list document over the native build's fake desktop.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "ui/state.hpp"

namespace zepa::ui {
namespace {

// Points ZEPA_SIM_WINDOWS at a file of window rows and compares the whole JSON list. The row
// flagged vt is left out, the one flagged vi comes out with min true, and the program's path is
// cut to its file name.
TEST(WindowsDocument, ListsShareableWindowsWithEscapedTexts) {
  test::TempDir dir;
  const std::string path = (dir.path() / "windows").string();
  std::ofstream(path) << "101|Sa\"ve\tme|C:\\Games\\game.exe|vi|0|0|0|0\n"
                         "105|Tool|C:\\Apps\\tool.exe|vt|10|10|0|0\n"
                         "107|Paint|C:\\Apps\\paint.exe|v|640|480|0|0\n";
  test::EnvGuard windows("ZEPA_SIM_WINDOWS", path);
  EXPECT_EQ(windows_json(),
            R"([{"hwnd":"101","title":"Sa\"ve me","exe":"game.exe","w":0,"h":0,"min":true},)"
            R"({"hwnd":"107","title":"Paint","exe":"paint.exe","w":640,"h":480,"min":false}])");
  // Emptying the file shows that the second call reads the rows anew.
  std::ofstream(path) << "";
  EXPECT_EQ(windows_json(), "[]");
}

}  // namespace
}  // namespace zepa::ui
