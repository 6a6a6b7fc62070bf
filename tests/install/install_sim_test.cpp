// Installing, game shortcuts and the uninstall command over the native stand-ins: known
// folders, shortcut files, the registry file, message-box answers and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "install/quoting.hpp"
#include "install/shortcut.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/registry.hpp"
#include "support/temp_dir.hpp"

namespace zepa::install {
namespace {

constexpr std::string_view KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA";

// Redirects each folder and file that installing touches into one temporary directory. SetUp()
// creates the shortcut and settings folders but not Local, so the install has to create its own
// target folder.
class SimInstall : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return os::join_path(temp.utf8(), name); }
  // The fallback text keeps a missing file apart from an empty one.
  std::string read(const std::string& path) const { return os::read_file(path).value_or("(missing)"); }
  std::string installed_file(std::string_view name) const { return os::join_path(install_dir(), name); }
  static ShellLink to(std::string target) {
    ShellLink only;
    only.target = std::move(target);
    return only;
  }
  // An unreadable shortcut becomes one with the target (missing), so the comparison fails with a
  // clear message instead of stopping the test.
  ShellLink link(const std::string& path) const { return read_link(path).value_or(to("(missing)")); }

  void SetUp() override {
    ASSERT_TRUE(os::create_dirs(at("Programs")));
    ASSERT_TRUE(os::create_dirs(at("Desktop")));
    ASSERT_TRUE(os::create_dirs(at("home")));
  }

  // Must stay the first member, since the guards below build their values from it through at().
  test::TempDir temp;
  // The program goes to Local/Programs/ZEPA, which is not the Programs folder below: that one
  // stands for the Start menu.
  test::EnvGuard local{"LOCALAPPDATA", at("Local")};
  test::EnvGuard programs{"ZEPA_SIM_PROGRAMS", at("Programs")};
  test::EnvGuard desktop{"ZEPA_SIM_DESKTOP", at("Desktop")};
  test::EnvGuard registry{"ZEPA_SIM_REGISTRY", at("registry.txt")};
  test::EnvGuard log{"ZEPA_SIM_LOG", at("log.txt")};
  test::EnvGuard home{"ZEPA_HOME", at("home")};
  // Puts the removal script inside the test directory, where script() looks for it.
  test::EnvGuard tmp{"TMPDIR", temp.utf8()};
};

TEST_F(SimInstall, InstallCopiesTheProgramLinksItAndWritesTheEntry) {
  const std::string program = installed_file("zepa.exe");
  EXPECT_EQ(install_with(false).value_or(""), program);
  // The running program is the test binary itself, so the installed file must equal it byte for
  // byte.
  const std::string running = read(*os::program_path());
  EXPECT_EQ(read(program), running);
  EXPECT_EQ(read(installed_file("zepa.old.exe")), "(missing)");
  const ShellLink app = link(at("Programs/ZEPA.lnk"));
  EXPECT_EQ(app.target, program);
  EXPECT_EQ(app.folder, install_dir());
  EXPECT_EQ(app.arguments, "");
  EXPECT_EQ(app.description, "ZEPA");
  EXPECT_EQ(read(at("Desktop/ZEPA.lnk")), "(missing)");
  EXPECT_EQ(os::reg_str(os::RegistryRoot::CurrentUser, KEY, "UninstallString"), "\"" + program + "\" uninstall");
  EXPECT_EQ(os::reg_str(os::RegistryRoot::CurrentUser, KEY, "EstimatedSize"), std::nullopt);  // a DWORD
  const std::string registry_text = read(at("registry.txt"));
  // The size is in whole KiB, rounded down, as in the division here.
  EXPECT_NE(registry_text.find("EstimatedSize\tdword\t" + std::to_string(running.size() / 1024) + "\n"),
            std::string::npos);
  EXPECT_TRUE(registry_text.ends_with("NoRepair\tdword\t1\n")) << registry_text;

  // Again, with the desktop shortcut: the first copy is kept, the entry replaced, not doubled.
  ASSERT_TRUE(os::write_file_atomic(program, "first"));
  // The installed file was just overwritten with a short text, so finding that text in
  // zepa.old.exe proves that the previous copy was set aside before the new one was written.
  EXPECT_EQ(install_with(true).value_or(""), program);
  EXPECT_EQ(read(installed_file("zepa.old.exe")), "first");
  EXPECT_EQ(read(program), running);
  EXPECT_EQ(link(at("Desktop/ZEPA.lnk")).target, program);
  EXPECT_EQ(read(at("registry.txt")), registry_text);
}

TEST_F(SimInstall, AStartMenuShortcutThatCannotBeWrittenFailsAfterTheCopy) {
  // Overrides the fixture's variable until the end of this test.
  test::EnvGuard missing{"ZEPA_SIM_PROGRAMS", at("no such folder")};
  const auto result = install_with(true);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("no such folder"), std::string::npos) << result.error().message;
  // The failure falls between two steps: the program is already copied, but the uninstall entry,
  // which comes after the shortcuts, was never written.
  EXPECT_EQ(read(installed_file("zepa.exe")), read(*os::program_path()));
  EXPECT_EQ(read(at("registry.txt")), "(missing)");
}

TEST_F(SimInstall, WithoutKnownFoldersInstallWritesNoShortcuts) {
  // An unset folder is skipped and the install succeeds, unlike a folder that is named but cannot
  // be written to.
  test::EnvGuard no_programs{"ZEPA_SIM_PROGRAMS", std::nullopt}, no_desktop{"ZEPA_SIM_DESKTOP", std::nullopt};
  EXPECT_TRUE(install_with(true));
  // The question mark stands for a folder that could not be listed, so a failed listing does not
  // pass as an empty one.
  EXPECT_EQ(os::list_dir(at("Programs")).value_or(std::vector<std::string>{"?"}), std::vector<std::string>{});
  EXPECT_EQ(os::list_dir(at("Desktop")).value_or(std::vector<std::string>{"?"}), std::vector<std::string>{});
}

TEST_F(SimInstall, GameShortcutStartsTheInstalledProgramWithQuotedIds) {
  const std::string running = *os::program_path();
  // The colon and question mark are blanked and the spaces collapsed in the file name, while the
  // description keeps the title as given. The quote and the space put both ids in need of quoting.
  auto path = game_shortcut("Half: Life?  2", "dev 1", "g\"7");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, at("Desktop/Half Life 2 (ZEPA).lnk"));
  ShellLink game = link(*path);
  EXPECT_EQ(game.target, running);  // nothing installed yet: the running copy
  EXPECT_EQ(game.icon, running);
  EXPECT_EQ(game.icon_index, 0);
  EXPECT_EQ(game.arguments, launch_arguments("dev 1", "g\"7"));
  EXPECT_EQ(game.description, "Half: Life?  2 \xE2\x80\x94 ZEPA");

  ASSERT_TRUE(os::create_dirs(install_dir()));
  ASSERT_TRUE(os::write_file_atomic(installed_file("zepa.exe"), "installed"));
  // The same title gives the same file name, so this call replaces the first shortcut. The
  // installed copy now exists and becomes the target.
  game = link(game_shortcut("Half: Life?  2", "D", "7").value_or(""));
  EXPECT_EQ(game.target, installed_file("zepa.exe"));
  EXPECT_EQ(game.arguments, "launch D 7");

  test::EnvGuard no_desktop{"ZEPA_SIM_DESKTOP", std::nullopt};
  const auto refused = game_shortcut("X", "D", "7");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no desktop folder");
}

// Starts from a full install and mixes in things that belong to others, so that each test can tell
// what was removed from what was left alone.
class SimUninstall : public SimInstall {
 protected:
  void SetUp() override {
    SimInstall::SetUp();
    ASSERT_TRUE(install_with(true));
    ASSERT_TRUE(game_shortcut("Chess", "D", "1"));
    // A game shortcut in the Start menu folder has to go as well, while Mine.lnk, without the
    // (ZEPA) ending, has to stay.
    ASSERT_TRUE(save_link(to("x"), at("Programs/Old (ZEPA).lnk")));
    ASSERT_TRUE(save_link(to("x"), at("Desktop/Mine.lnk")));
    ASSERT_TRUE(os::write_file_atomic(at("home/settings.txt"), "lang=en\n"));
    std::string registry_text = read(at("registry.txt"));
    // Adds an autostart value and a link handler that must be removed, next to another program's
    // autostart value that must be kept.
    registry_text += "HKCU\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tZEPA\tsz\trun\n"
                     "HKCU\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOther\tsz\tkeep\n"
                     "HKCU\tSoftware\\Classes\\zepa\\shell\\open\\command\t\tsz\topen\n";
    ASSERT_TRUE(os::write_file_atomic(at("registry.txt"), registry_text));
    before = read(at("registry.txt"));
    // Comes last because the install has already logged its own commands; the tests then see only
    // what uninstall() writes.
    ASSERT_TRUE(os::remove_file(at("log.txt")));
  }
  std::vector<std::string> names(std::string_view folder) const {
    auto listed = os::list_dir(at(folder)).value_or(std::vector<std::string>{});
    // Sorted so that comparisons do not depend on the order of the directory listing.
    std::sort(listed.begin(), listed.end());
    return listed;
  }
  std::string script() const {
    // The script's name carries the process id, so the path is rebuilt from the id of this
    // process.
    return os::join_path(temp.utf8(), "zepa-uninstall-" + std::to_string(os::own_process_id()) + ".cmd");
  }
  std::string before;
};

TEST_F(SimUninstall, AnsweredNoChangesNothing) {
  test::EnvGuard answer{"ZEPA_SIM_ANSWER", "no"};
  EXPECT_TRUE(uninstall());
  // The question is the entire log: no registry command or script start follows a No.
  EXPECT_EQ(read(at("log.txt")),
            "message_box Uninstall ZEPA | Remove ZEPA from this PC?\\n\\nYour settings and account stay saved in case "
            "you install it again. | 36\n");
  EXPECT_EQ(read(at("registry.txt")), before);
  EXPECT_EQ(names("Desktop"), (std::vector<std::string>{"Chess (ZEPA).lnk", "Mine.lnk", "ZEPA.lnk"}));
  EXPECT_EQ(read(script()), "(missing)");
}

TEST_F(SimUninstall, AnsweredYesLeavesOnlyTheConfigurationAndStartsTheScript) {
  test::EnvGuard answer{"ZEPA_SIM_ANSWER", "yes"};
  EXPECT_TRUE(uninstall());
  EXPECT_EQ(names("Desktop"), std::vector<std::string>{"Mine.lnk"});
  EXPECT_EQ(names("Programs"), std::vector<std::string>{});
  // Only the other program's value is left. Its hive is now in lower case because the file was
  // rewritten.
  EXPECT_EQ(read(at("registry.txt")), "hkcu\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOther\tsz\tkeep\n");
  EXPECT_EQ(read(at("home/settings.txt")), "lang=en\n");
  EXPECT_EQ(read(script()), removal_script(install_dir()));
  const std::string log_text = read(at("log.txt"));
  // The farewell and the script start must be adjacent and in that order. Style 64 is the
  // information icon with a plain OK button.
  EXPECT_NE(log_text.find("| ZEPA was removed. | 64\n\"cmd.exe\" \"/c\" \"" + script() + "\"\n"), std::string::npos)
      << log_text;
}

TEST_F(SimUninstall, ArabicUnlessTheLanguageIsExactlyEnglish) {
  ASSERT_TRUE(os::write_file_atomic(at("home/settings.txt"), "lang=ar\n"));
  test::EnvGuard answer{"ZEPA_SIM_ANSWER", "no"};
  EXPECT_TRUE(uninstall());
  EXPECT_TRUE(read(at("log.txt")).starts_with("message_box \xD8\xA5\xD8\xB2\xD8\xA7\xD9\x84\xD8\xA9 ZEPA | "));
  // 1572900 is 0x180000 for right-to-left layout plus the 36 of the English question.
  EXPECT_TRUE(read(at("log.txt")).ends_with(" | 1572900\n")) << read(at("log.txt"));
}

}  // namespace
}  // namespace zepa::install
