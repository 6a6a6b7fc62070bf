// Whole scans over the native stand-ins: the registry file, ProgramData and the home folder.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "games/games.hpp"
#include "games/sources.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::games {
namespace {

// Each test starts with an empty temp folder and three environment variables naming paths inside
// it that do not exist yet. Member order matters: temp comes first because the others build their
// paths from it, and registry_file must be ready before store uses it.
class SimScan : public ::testing::Test {
 protected:
  // Replaces the whole file, so a test passes the full registry contents on each call.
  void registry(std::string_view lines) { ASSERT_TRUE(os::write_file_atomic(registry_file, lines)); }

  test::TempDir temp;
  std::string registry_file = os::join_path(temp.utf8(), "registry.txt");
  test::EnvGuard home{"ZEPA_HOME", os::join_path(temp.utf8(), "home")};
  test::EnvGuard store{"ZEPA_SIM_REGISTRY", registry_file};
  test::EnvGuard data{"ProgramData", os::join_path(temp.utf8(), "programdata")};
};

TEST_F(SimScan, NothingInstalledGivesAnEmptyList) {
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(summary(scan()).dump(), "[]");
  EXPECT_FALSE(find(""));
}

TEST_F(SimScan, SteamFolderFromTheUserThenTheMachine) {
  registry("HKLM\tSOFTWARE\\WOW6432Node\\Valve\\Steam\tInstallPath\tsz\t/machine/steam\n");
  EXPECT_EQ(steam_folder(), "/machine/steam");
  // The user's line comes second in the text, so its winning cannot be an effect of file order.
  registry("HKLM\tSOFTWARE\\WOW6432Node\\Valve\\Steam\tInstallPath\tsz\t/machine/steam\n"
           "HKCU\tSoftware\\Valve\\Steam\tSteamPath\tsz\t/user/steam\n");
  EXPECT_EQ(steam_folder(), "/user/steam");
  // The machine line is gone after this write, and a dword under SteamPath does not count as a
  // folder, so nothing is left to find.
  registry("HKCU\tSoftware\\Valve\\Steam\tSteamPath\tdword\t1\n");
  EXPECT_EQ(steam_folder(), std::nullopt);
}

TEST_F(SimScan, FindMatchesIdsByteForByte) {
  const std::string program = os::join_path(temp.utf8(), "Game.exe");
  ASSERT_TRUE(os::write_file_atomic(program, "MZ"));
  ASSERT_TRUE(add_custom(program, "Game"));
  const std::string id = custom_id(program);
  ASSERT_TRUE(find(id));
  EXPECT_EQ(find(id)->name, "Game");
  std::string capitals = id;
  // Ids start with "exe:", so this asks for "Exe:..." with the same digits, which must not match.
  capitals[0] = 'E';
  EXPECT_FALSE(find(capitals));
}

TEST_F(SimScan, AListThatCannotBeReadIsNotReplaced) {
  const std::string program = os::join_path(temp.utf8(), "Game.exe");
  ASSERT_TRUE(os::write_file_atomic(program, "MZ"));
  // Opens, then every read fails: the list's entries are unknown, so nothing may overwrite them.
  const auto list = std::filesystem::path(os::join_path(temp.utf8(), "home")) / "custom_games.txt";
  std::filesystem::create_directories(list.parent_path());
  std::filesystem::create_symlink("/proc/self/mem", list);
  EXPECT_FALSE(add_custom(program, "Game"));
  // Had the list been rewritten by renaming a new file into place, the link would now be a plain
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(list));
}

}  // namespace
}  // namespace zepa::games
