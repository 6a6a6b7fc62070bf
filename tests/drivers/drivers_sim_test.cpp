// The drivers module's file handling and elevation over the native stand-ins, with links that
// an attacker could plant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drivers/drivers.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::drivers {
namespace {

// Exercises finding, hashing, removing and appending to files, and starting an elevated program,
// inside a temporary folder that is new for each test. The helpers turn short names into paths
// under that folder, so a test lays out a small tree with write, calls the module and compares the
// outcome through at and read. The elevation test is steered through environment variables: one
// answers the permission question, another names the log where launches are recorded.
class DriverFiles : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return os::join_path(temp.utf8(), name); }
  void write(std::string_view name, std::string_view bytes) const {
    // A failed assertion ends only this helper; the calling test runs on, already marked as
    // failed.
    ASSERT_TRUE(os::create_dirs(os::parent_folder(at(name))));
    ASSERT_TRUE(os::write_file_atomic(at(name), bytes));
  }
  std::string read(std::string_view name) const { return os::read_file(at(name)).value_or("(missing)"); }
  test::TempDir temp;
};

TEST_F(DriverFiles, FindFileSearchesDepthFirstIgnoringCaseButNoLinkedFolder) {
  write("outside/VBCABLE_Setup_x64.exe", "planted");
  write("pack/a/b/vbcable_setup_X64.EXE", "real");
  write("pack/VBCABLE_Setup_x64.exe/inner.txt", "a folder of that name is no match");
  ASSERT_EQ(::symlink(at("outside").c_str(), at("pack/link").c_str()), 0);
  EXPECT_EQ(find_file(at("pack"), "VBCABLE_Setup_x64.exe"), at("pack/a/b/vbcable_setup_X64.EXE"));
  // What is left is a folder bearing the wanted name and a match reachable only through the link,
  // so the search must come back empty.
  ASSERT_TRUE(os::remove_tree(at("pack/a")));
  EXPECT_EQ(find_file(at("pack"), "VBCABLE_Setup_x64.exe"), std::nullopt);
  EXPECT_EQ(find_file(at("absent"), "x"), std::nullopt);
}

TEST_F(DriverFiles, DigestOfTheFileOrEmptyWhenUnreadable) {
  write("abc", "abc");
  EXPECT_EQ(sha256_of(at("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_of(at("absent")), "");
}

TEST_F(DriverFiles, RemovingATreeDeletesLinksNotTheirTargets) {
  write("victim/keep.txt", "keep");
  write("work/vbcable/x.exe", "x");
  ASSERT_EQ(::symlink(at("victim").c_str(), at("work/junction").c_str()), 0);
  ASSERT_EQ(::symlink(at("victim/keep.txt").c_str(), at("work/vbcable/file-link").c_str()), 0);
  EXPECT_TRUE(os::remove_tree(at("work")));
  EXPECT_EQ(os::file_kind(at("work")), os::FileKind::Missing);
  EXPECT_EQ(read("victim/keep.txt"), "keep");
}

TEST_F(DriverFiles, ProgressFileRefusesLinksAndSecondNames) {
  write("target.txt", "precious\n");
  ASSERT_EQ(::symlink(at("target.txt").c_str(), at("symlink.txt").c_str()), 0);
  ASSERT_EQ(::link(at("target.txt").c_str(), at("hardlink.txt").c_str()), 0);
  EXPECT_FALSE(os::OutputFile::append(at("symlink.txt")));
  EXPECT_FALSE(os::OutputFile::append(at("hardlink.txt")));
  EXPECT_EQ(read("target.txt"), "precious\n");
  // The first round creates the file and the second reopens it, so two lines prove that opening
  // neither refuses nor truncates an existing plain file.
  for (int i = 0; i < 2; ++i) {
    auto file = os::OutputFile::append(at("progress.txt"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("line\n"));
  }
  EXPECT_EQ(read("progress.txt"), "line\nline\n");
}

TEST_F(DriverFiles, ElevationDeclinedFailsAndGrantedRunsTheProgramToItsEnd) {
  // Set outside the inner block so that the declined and the granted attempt land in the same log.
  test::EnvGuard log("ZEPA_SIM_LOG", at("log.txt"));
  const std::vector<std::string> names = {"vdd", "cable"};
  {
    test::EnvGuard declined("ZEPA_SIM_ELEVATE", "no");
    const Status refused = install_elevated("/bin/true", names, at("p q.txt"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Windows permission was not given");
    EXPECT_EQ(read("p q.txt"), "(missing)");
  }
  // A shell as the program shows the arguments the elevated copy receives.
  write("args.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$3\")/args.txt\"\n");
  test::EnvGuard granted("ZEPA_SIM_ELEVATE", "yes");
  ASSERT_EQ(::chmod(at("args.sh").c_str(), 0755), 0);
  EXPECT_TRUE(install_elevated(at("args.sh"), names, at("p q.txt")));
  // The shell's printf repeats its format for each argument, so three bars mean three arguments:
  // the space in "p q.txt" did not split the path, which the log shows in quotes.
  EXPECT_EQ(read("args.txt"), "drivers|vdd,cable|" + at("p q.txt") + "|");
  EXPECT_EQ(read("log.txt"), "runas /bin/true drivers vdd,cable \"" + at("p q.txt") + "\"\nrunas " + at("args.sh") +
                                 " drivers vdd,cable \"" + at("p q.txt") + "\"\n");
}

}  // namespace
}  // namespace zepa::drivers
