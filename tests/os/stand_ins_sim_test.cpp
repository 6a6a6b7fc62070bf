// The native stand-ins for the registry and the shell.
#include <gtest/gtest.h>

#include "os/env.hpp"
#include "os/file.hpp"
#include "os/registry.hpp"
#include "os/shell.hpp"
#include "support/temp_dir.hpp"

namespace zepa::os {
namespace {

// Points ZEPA_SIM_REGISTRY at a file in a fresh folder. The file does not exist until a test calls
// write, and the members build on each other in declaration order.
class SimRegistry : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it.
  void write(std::string_view text) { ASSERT_TRUE(write_file_atomic(file, text)); }
  test::TempDir temp;
  std::string file = join_path(temp.utf8(), "registry.txt");
  test::EnvGuard registry{"ZEPA_SIM_REGISTRY", file};
};

TEST_F(SimRegistry, StringValuesByNameIgnoringCase) {
  // Each line holds root, key, value name, type and data, separated by tabs. Data is
  // percent-escaped so that it can hold the separators itself: %25 is a percent sign, %09 a tab
  // and %0A a line feed.
  write("HKCU\tSoftware\\Valve\\Steam\tSteamPath\tsz\t/home/steam\n"
        "hklm\tSOFTWARE\\X\tA\texpand_sz\t%25Path%25%09tab%0Aline\n"
        "HKLM\tSOFTWARE\\X\tNumber\tdword\t1\n"
        "HKLM\tSOFTWARE\\X\tTwice\tsz\tfirst\n"
        "HKLM\tSOFTWARE\\X\ttwice\tsz\tsecond\n"
        "HKLM\tSOFTWARE\\X\tLong\tsz\t" + std::string(1023, 'x') + "\n"
        "HKLM\tSOFTWARE\\X\tTooLong\tsz\t" + std::string(1024, 'x') + "\n"
        "HKXX\tSOFTWARE\\X\tBadRoot\tsz\tx\n"
        "HKLM\tSOFTWARE\\X\tshort\n");
  EXPECT_EQ(reg_str(RegistryRoot::CurrentUser, "software\\valve\\STEAM", "steampath"), "/home/steam");
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "Software\\Valve\\Steam", "SteamPath"), std::nullopt);
  // The text is unescaped, but %Path% is not expanded even though the type is expand_sz.
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "A"), "%Path%\ttab\nline");
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Number"), std::nullopt);
  // Names that differ only in case are the same value, and the later line wins.
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Twice"), "second");
  // The longest string returned has 1023 characters; one of 1024 counts as absent rather than
  // being cut.
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Long"), std::string(1023, 'x'));
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "TooLong"), std::nullopt);
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "BadRoot"), std::nullopt);
  EXPECT_EQ(reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\X", "short"), std::nullopt);
}

TEST_F(SimRegistry, SubkeysSortedIgnoringCaseAsWritten) {
  // Alpha exists only as the parent of Deeper and must still be listed. The two spellings of beta
  // are one key, shown as first written.
  write("HKLM\tSOFTWARE\\Games\\beta\tgameName\tsz\tB\n"
        "HKLM\tSOFTWARE\\Games\\Alpha\\Deeper\n"
        "HKLM\tsoftware\\games\\BETA\tother\tsz\tx\n"
        "HKLM\tSOFTWARE\\Empty\n"
        "HKLM\tSOFTWARE\\Games\\\xc3\x89t\xc3\xa9\n");
  EXPECT_EQ(reg_subkeys(RegistryRoot::LocalMachine, "Software\\Games"),
            (std::vector<std::string>{"Alpha", "beta", "\xc3\x89t\xc3\xa9"}));
  // A key without subkeys gives an empty list, while a missing key gives no list at all.
  EXPECT_EQ(reg_subkeys(RegistryRoot::LocalMachine, "SOFTWARE\\Empty"), std::vector<std::string>{});
  EXPECT_EQ(reg_subkeys(RegistryRoot::LocalMachine, "SOFTWARE\\Missing"), std::nullopt);
  EXPECT_EQ(reg_subkeys(RegistryRoot::CurrentUser, "SOFTWARE\\Games"), std::nullopt);
}

TEST_F(SimRegistry, NoFileIsAnEmptyRegistry) {
  // Here the variable names a file that was never written; below, the variable itself is unset.
  // Both read as missing keys.
  EXPECT_EQ(reg_str(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"), std::nullopt);
  test::EnvGuard unset{"ZEPA_SIM_REGISTRY", std::nullopt};
  EXPECT_EQ(reg_subkeys(RegistryRoot::LocalMachine, "SOFTWARE"), std::nullopt);
}

TEST(SimShell, OpensAndStartsAreRecorded) {
  test::TempDir temp;
  const std::string log = join_path(temp.utf8(), "log.txt");
  test::EnvGuard guard{"ZEPA_SIM_LOG", log};
  const std::string folder = join_path(temp.utf8(), "with blanks");
  ASSERT_TRUE(create_dirs(folder));
  const std::string program = join_path(folder, "game.exe");
  ASSERT_TRUE(write_file_atomic(program, "MZ"));

  EXPECT_TRUE(shell_open("steam://rungameid/440"));
  EXPECT_TRUE(start_program(program));
  // The failed start must leave no trace: the log compared below holds exactly the two successful
  // calls.
  const Status missing = start_program(program + ".gone");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with(program + ".gone: ")) << missing.error().message;
  // A start is logged with the program's path in quotes and the folder that contains it.
  EXPECT_EQ(read_file(log).value_or(""), "open steam://rungameid/440\nstart \"" + program + "\" in " + folder + "\n");
}

TEST(SimKnownFolders, ComeFromTheirVariables) {
  test::EnvGuard programs("ZEPA_SIM_PROGRAMS", "/sim/programs");
  test::EnvGuard desktop("ZEPA_SIM_DESKTOP", std::nullopt);
  EXPECT_EQ(known_folder(KnownFolder::Programs), "/sim/programs");
  // An unset variable means no folder, with no fallback path.
  EXPECT_EQ(known_folder(KnownFolder::Desktop), std::nullopt);
}

}  // namespace
}  // namespace zepa::os
