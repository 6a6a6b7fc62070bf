/*
 * Exercises installing, recognising and removing the program against real files in temporary
 * folders. The Placing tests lay out a Programs folder, call place_program or remove_shortcuts on
 * it, and then read the files back to see which contents ended up under which name. The remaining
 * tests steer the default install location by setting LOCALAPPDATA before they call functions that
 * take no folder. Files are told apart by short marker texts such as "first" and "older", so no
 * real executable is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/install.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "support/temp_dir.hpp"

namespace zepa::install {
namespace {

class Placing : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return os::join_path(temp_.utf8(), name); }
  std::string folder() const { return at("Programs"); }
  // Turns a file that can't be read into the text "(missing)", so a test can check absence with
  // the same string comparison it uses for contents.
  std::string read(std::string_view name) const {
    return os::read_file(os::join_path(folder(), name)).value_or("(missing)");
  }
  // The parent folder is created first so that callers can name files in folders that don't exist
  // yet. A failed ASSERT leaves only this helper; the calling test goes on with its next
  // statement.
  void write(const std::string& path, std::string_view bytes) const {
    ASSERT_TRUE(os::create_dirs(os::parent_folder(path)));
    ASSERT_TRUE(os::write_file_atomic(path, bytes));
  }

  test::TempDir temp_;
};

// Covers both states of the target folder. The first call finds it empty and leaves no
// zepa.old.exe; the second finds "first" in place, which must move to zepa.old.exe while "second"
// takes over zepa.exe.
TEST_F(Placing, SecondInstallKeepsTheFirstAsOldProgram) {
  write(at("first.exe"), "first");
  write(at("second.exe"), "second");
  ASSERT_TRUE(os::create_dirs(folder()));
  EXPECT_EQ(place_program(at("first.exe"), folder()).value_or(""), os::join_path(folder(), "zepa.exe"));
  EXPECT_EQ(read("zepa.exe"), "first");
  EXPECT_EQ(read("zepa.old.exe"), "(missing)");
  EXPECT_EQ(place_program(at("second.exe"), folder()).value_or(""), os::join_path(folder(), "zepa.exe"));
  EXPECT_EQ(read("zepa.exe"), "second");
  EXPECT_EQ(read("zepa.old.exe"), "first");
}

TEST_F(Placing, TheInstalledCopyInstallingItselfKeepsItsFile) {
  const std::string installed = os::join_path(folder(), "zepa.exe");
  write(installed, "installed");
  write(os::join_path(folder(), "zepa.old.exe"), "older");
  // Spells the same file as Programs/x/../zepa.exe. A plain string comparison would take it for a
  // different source, and the program would then be moved aside before being copied from itself.
  const std::string round_about = os::join_path(os::join_path(os::join_path(folder(), "x"), ".."), "zepa.exe");
  // The folder x has to exist, because POSIX systems resolve each component and would fail on x/..
  // otherwise.
  ASSERT_TRUE(os::create_dirs(os::join_path(folder(), "x")));
  for (const std::string& running : {installed, round_about}) {
    SCOPED_TRACE(running);
    // Both spellings must return the plain installed path, and "older" must survive, which shows
    // that no file was rotated.
    EXPECT_EQ(place_program(running, folder()).value_or(""), installed);
    EXPECT_EQ(read("zepa.exe"), "installed");
    EXPECT_EQ(read("zepa.old.exe"), "older");
  }
}

// The source file is never created, so the copy fails when a program is already installed.
// Afterwards "earlier" must be back under zepa.exe with nothing left under the old name, so a
// failed update still leaves a startable program.
TEST_F(Placing, AFailedCopyPutsTheEarlierProgramBack) {
  write(os::join_path(folder(), "zepa.exe"), "earlier");
  const auto placed = place_program(at("missing.exe"), folder());
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.error().message.starts_with("cannot copy ZEPA: ")) << placed.error().message;
  EXPECT_EQ(read("zepa.exe"), "earlier");
  EXPECT_EQ(read("zepa.old.exe"), "(missing)");
}

TEST(Installed, OnlyACopyInsideTheInstallFolderCounts) {
  test::TempDir temp;
  test::EnvGuard local("LOCALAPPDATA", temp.utf8());
  EXPECT_EQ(install_dir(), os::join_path(os::join_path(temp.utf8(), "Programs"), "ZEPA"));
  EXPECT_FALSE(installed());  // no install folder at all
  ASSERT_TRUE(os::create_dirs(install_dir()));
  // The folder now exists but the test program runs from elsewhere, so existence alone must not
  // count as installed.
  EXPECT_FALSE(installed());
  EXPECT_FALSE(packaged());
  EXPECT_EQ(launcher(), os::program_path().value_or("?"));
  // The install folder as another name of the running program's own folder.
  ASSERT_TRUE(os::create_dirs(os::join_path(temp.utf8(), "other")));
  test::EnvGuard other("LOCALAPPDATA", os::join_path(temp.utf8(), "other"));
  const auto program = os::program_path();
  ASSERT_TRUE(program);
  std::error_code error;
  const std::string programs = os::join_path(os::join_path(temp.utf8(), "other"), "Programs");
  ASSERT_TRUE(os::create_dirs(programs));
  const std::string own_folder(os::parent_folder(*program));
  // The paths go through std::u8string because std::filesystem reads that as UTF-8 on every
  // platform, while a plain std::string would be read in the native narrow encoding on Windows.
  std::filesystem::create_directory_symlink(std::filesystem::path(std::u8string(own_folder.begin(), own_folder.end())),
                                            std::filesystem::path(std::u8string(programs.begin(), programs.end())) / "ZEPA",
                                            error);
  // The error_code overload reports failure instead of throwing, so a system that refuses symbolic
  // links skips the last check rather than failing it.
  if (error) GTEST_SKIP() << "no folder links here: " << error.message();
  EXPECT_TRUE(installed());
}

TEST_F(Placing, RemovingShortcutsTakesTheAppAndGameShortcutsOnly) {
  // The first three names must go: the exact ZEPA.lnk and names ending in "(ZEPA).lnk", with or
  // without a space before the bracket. The others differ in their ending or lack the mark.
  const char* names[] = {"ZEPA.lnk", "Portal 2 (ZEPA).lnk", "x(ZEPA).lnk", "ZEPA.lnk.txt", "Other.lnk", "(ZEPA).lnk.bak"};
  for (const char* name : names) write(os::join_path(folder(), name), "x");
  remove_shortcuts(folder());
  // A folder that doesn't exist must be tolerated.
  remove_shortcuts(at("missing"));
  auto left = os::list_dir(folder()).value_or(std::vector<std::string>{});
  // Directory listings come in no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"(ZEPA).lnk.bak", "Other.lnk", "ZEPA.lnk.txt"}));
}

TEST(GameStartPath, PrefersTheInstalledProgramOverTheRunningOne) {
  test::TempDir temp;
  test::EnvGuard local("LOCALAPPDATA", temp.utf8());
  EXPECT_EQ(game_start_path().value_or(""), os::program_path().value_or("?"));
  const std::string installed = os::join_path(install_dir(), "zepa.exe");
  ASSERT_TRUE(os::create_dirs(install_dir()));
  // One byte is enough here: the choice changes once a file is present at the installed path,
  // whatever it holds.
  ASSERT_TRUE(os::write_file_atomic(installed, "z"));
  EXPECT_EQ(game_start_path().value_or(""), installed);
}

TEST(RemovalScriptFile, NamesTheAbsoluteInstallFolderFromTheTemporaryFolder) {
  test::TempDir temp;
  // The percent sign is deliberate. Batch files treat % as the start of a variable, so the script
  // has to write the folder as 50%%off.
  const std::string local = os::join_path(temp.utf8(), "50%off");
  test::EnvGuard app_data("LOCALAPPDATA", local);
  test::EnvGuard temporary("TMPDIR", temp.utf8() + "/");
  const auto path = write_removal_script();
  ASSERT_TRUE(path);
  EXPECT_EQ(os::parent_folder(*path), os::temp_folder());
  EXPECT_EQ(os::file_name(*path), "zepa-uninstall-" + std::to_string(os::own_process_id()) + ".cmd");
  std::string doubled = install_dir();
  doubled.replace(doubled.find('%'), 1, "%%");
  const std::string script = os::read_file(*path).value_or("");
  EXPECT_NE(script.find("  rmdir /s /q \"" + doubled + "\" 2>nul\r\n"), std::string::npos) << script;
  (void)os::remove_file(*path);

  // Without LOCALAPPDATA the install folder comes out relative. The script must still name it
  // absolutely, since a relative path would depend on the folder the script is started in.
  test::EnvGuard unset("LOCALAPPDATA", std::nullopt);
  const auto relative = write_removal_script();
  ASSERT_TRUE(relative);
  const std::string absolute = os::absolute_path(install_dir());
  // Confirms the premise: if both spellings were equal, the next check would prove nothing.
  EXPECT_NE(absolute, install_dir());
  EXPECT_NE(os::read_file(*relative).value_or("").find("  if not exist \"" + absolute + "\" goto done\r\n"),
            std::string::npos);
  (void)os::remove_file(*relative);
}

}  // namespace
}  // namespace zepa::install
