/*
 * Checks where the settings folder is placed and how the port is read, both from environment
 * variables. ZEPA_HOME is used as it stands, otherwise APPDATA gets a ZEPA subfolder, and without
 * both the folder lands in the working directory. Asking for the folder also creates it.
 */
#include "proto/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::proto {
namespace {

// Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken in
// the system's narrow encoding on Windows.
bool is_folder(const std::string& utf8) {
  return std::filesystem::is_directory(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())));
}

TEST(ConfigDir, ZepaHomeIsTakenAsGivenAndCreatedWithParents) {
  test::TempDir temp;
  const std::string home = os::join_path(os::join_path(temp.utf8(), "n\xc3\xa9w"), "h\xc3\xb6me");
  test::EnvGuard guard("ZEPA_HOME", home);
  // Set as well, to show that ZEPA_HOME comes first.
  test::EnvGuard appdata("APPDATA", temp.utf8());
  EXPECT_EQ(config_dir(), home);
  EXPECT_TRUE(is_folder(home));
  EXPECT_EQ(config_file("settings.txt"), os::join_path(home, "settings.txt"));
}

TEST(ConfigDir, AppDataGetsAZepaFolder) {
  test::TempDir temp;
  test::EnvGuard guard("ZEPA_HOME", std::nullopt);
  test::EnvGuard appdata("APPDATA", temp.utf8());
  const std::string expected = os::join_path(temp.utf8(), "ZEPA");
  EXPECT_EQ(config_dir(), expected);
  EXPECT_TRUE(is_folder(expected));
}

TEST(ConfigDir, WithoutEitherVariableItIsZepaInTheWorkingFolder) {
  test::TempDir temp;
  test::EnvGuard guard("ZEPA_HOME", std::nullopt);
  test::EnvGuard appdata("APPDATA", std::nullopt);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  const std::string folder = config_dir();
  // The returned path is relative, so the check is made before the working directory is put back.
  // That is restored ahead of the expectations because the whole process shares it.
  const bool made = std::filesystem::is_directory(temp.path() / "ZEPA");
  std::filesystem::current_path(before);
  EXPECT_EQ(folder, "./ZEPA");
  EXPECT_TRUE(made);
}

TEST(ConfigDir, AFolderThatCannotBeMadeStillGivesItsPath) {
  test::TempDir temp;
  const std::string file = os::join_path(temp.utf8(), "file");
  ASSERT_TRUE(os::write_file_atomic(file, "x"));
  // A regular file stands where the parent folder should be, so creation cannot succeed.
  test::EnvGuard guard("ZEPA_HOME", os::join_path(file, "home"));
  EXPECT_EQ(config_dir(), os::join_path(file, "home"));
}

TEST(Port, ReadsZepaPort) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  // Whatever does not parse as a 16-bit number falls back to 47810. One leading plus is accepted,
  // blanks are not, and 0 is a value of its own rather than a reason to fall back.
  const Case cases[] = {
      {std::nullopt, 47810}, {"5000", 5000},  {"+5000", 5000}, {" 5000", 47810}, {"5000 ", 47810},
      {"70000", 47810},      {"65535", 65535}, {"-1", 47810},   {"", 47810},      {"abc", 47810},
      {"0", 0},              {"++1", 47810},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    test::EnvGuard guard("ZEPA_PORT", c.value);
    EXPECT_EQ(port(), c.port);
  }
}

}  // namespace
}  // namespace zepa::proto
