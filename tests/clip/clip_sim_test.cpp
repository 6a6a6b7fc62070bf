// The file-backed clipboard stand-in: UTF-16 contents and another program holding it open.
#include <gtest/gtest.h>

#include <fstream>

#include "clip/clip.hpp"
#include "support/temp_dir.hpp"

namespace zepa::clip {
namespace {

class FileClipboard : public ::testing::Test {
 protected:
  void write_units(std::u16string units) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (const char16_t u : units) out << static_cast<char>(u & 0xFF) << static_cast<char>(u >> 8);
  }
  test::TempDir dir_;
  std::string path_ = (dir_.path() / "clipboard").string();
  test::EnvGuard env_{"ZEPA_SIM_CLIPBOARD", path_};
};

TEST_F(FileClipboard, UnpairedSurrogateBecomesReplacementAndTextEndsAtZero) {
  EXPECT_EQ(read(), std::nullopt);  // no text on the clipboard (an image only, say)
  EXPECT_EQ(take_change(), std::nullopt);
  write_units(std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0) + u"tail");
  EXPECT_EQ(read(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(take_change(), "a\xEF\xBF\xBD" "b");
}

TEST_F(FileClipboard, HeldOpenByAnotherProgramGivesUpSilently) {
  set("before the lock");
  { std::ofstream lock(path_ + ".lock"); }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  set("while locked");
  std::filesystem::remove(path_ + ".lock");
  EXPECT_EQ(read(), "before the lock");
  set("while locked");  // already counts as seen: not written again
  EXPECT_EQ(read(), "before the lock");
}

}  // namespace
}  // namespace zepa::clip
