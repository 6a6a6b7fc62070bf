// What keeps a checked setup and the progress file safe on Windows: sharing and link checks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "drivers/drivers.hpp"
#include "drivers/system.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::drivers {
namespace {

// Checks on real Windows files that a held setup can be read and started but not changed, and that
// appending refuses a hard link. The held tests open a HeldFile first and then try the other
// operations while it is in scope, since its lifetime is what sets the lock. This helper turns
// UTF-8 paths into the wide strings the direct Windows calls need.
std::wstring wide(const std::string& path) {
  const std::u16string utf16 = text::to_utf16(path);
  return std::wstring(utf16.begin(), utf16.end());
}

TEST(HeldSetup, NobodyCanWriteDeleteOrRenameItWhileHeld) {
  test::TempDir temp;
  const std::string path = os::join_path(temp.utf8(), "setup.exe");
  ASSERT_TRUE(os::write_file_atomic(path, "abc"));
  {
    auto held = os::HeldFile::open(path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(os::write_file_atomic(path, "evil"));
    EXPECT_FALSE(os::remove_file(path));
    EXPECT_FALSE(os::rename_file(path, path + ".moved"));
    // The file exists and this open offers to share reading and writing, so a refusal can only
    // come from the handle already held; the error code below confirms that cause.
    const HANDLE writer = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(sha256_of(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // reading is shared
    EXPECT_EQ(held->read_all().value_or(""), "abc");
  }
  // The same removal that failed inside the block succeeds once held is destroyed, so the lock
  // ends with its owner.
  EXPECT_TRUE(os::remove_file(path));
}

TEST(HeldSetup, StillStartsWhileHeld) {
  test::TempDir temp;
  const std::string path = os::join_path(temp.utf8(), "setup.exe");
  ASSERT_TRUE(os::copy_file(ZEPA_FAKE_TUNNEL, path));
  const std::string script = os::join_path(temp.utf8(), "script.txt");
  ASSERT_TRUE(os::write_file_atomic(script, "exit 3010\n"));
  // Must be set before run_setup, because the started program inherits the environment and finds
  // its script there.
  test::EnvGuard steer("ZEPA_FAKE_TUNNEL_SCRIPT", script);
  auto held = os::HeldFile::open(path);
  ASSERT_TRUE(held);
  const std::vector<std::string> arguments = {"-i", "-h"};
  const auto code = run_setup(path, arguments);
  ASSERT_TRUE(code) << code.error().message;
  // A nonzero exit code comes back as the value, not as an error.
  EXPECT_EQ(*code, 3010u);
}

TEST(ProgressFile, ASecondNameOfAnotherFileIsRefused) {
  test::TempDir temp;
  const std::string target = os::join_path(temp.utf8(), "target.txt"), link = os::join_path(temp.utf8(), "p.txt");
  ASSERT_TRUE(os::write_file_atomic(target, "precious\n"));
  // Hard links depend on the file system of the temporary folder, so their absence skips the test.
  if (!CreateHardLinkW(wide(link).c_str(), wide(target).c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  EXPECT_FALSE(os::OutputFile::append(link));
  EXPECT_EQ(os::read_file(target).value_or(""), "precious\n");
}

}  // namespace
}  // namespace zepa::drivers
