// What only Windows enforces: a previous copy still running from zepa.old.exe holds it open
// without delete sharing, so it can be neither deleted nor replaced.
#include "update/update.hpp"

#include <gtest/gtest.h>

#include "os/file.hpp"
#include "os/win.hpp"
#include "support/temp_dir.hpp"
#include "update/update_fixture.hpp"

namespace zepa::update {
namespace {

// Taken from the fixture as it stands; the test below needs only the status handling that the base
// class brings.
class ApplyWin : public fixture::KeepsStatus {};

TEST_F(ApplyWin, AnOldCopyHeldOpenKeepsTheDownloadAndTheProgram) {
  zepa::test::TempDir dir;
  const std::string program = os::join_path(dir.utf8(), "zepa.exe");
  const std::string old = os::join_path(dir.utf8(), "zepa.old.exe");
  ASSERT_TRUE(os::write_file_atomic(program, "old program"));
  ASSERT_TRUE(os::write_file_atomic(old, "older program"));
  // FILE_SHARE_READ without FILE_SHARE_DELETE makes Windows refuse to delete or rename this file
  // while the handle is open.
  const HANDLE held = CreateFileW(os::win::wide(old).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  fixture::FakeServer server(fixture::signed_release("0.7.10"), {"bmV3IHByb2dyYW0="});
  bool started = false;
  // The last callback records its call, so started shows whether apply went on after the failed
  // replacement.
  const Status result = apply(server.request(), fixture::RELEASE, program, [] {}, [&](const std::string&) {
    started = true;
    return ok();
  });
  // Closed before the first assertion that can return early, so the directory can be removed on
  // either outcome.
  CloseHandle(held);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("cannot replace zepa.exe: ")) << result.error().message;
  EXPECT_FALSE(started);
  EXPECT_EQ(os::read_file(program).value_or(""), "old program");
  // The finished download stays beside the untouched program.
  EXPECT_EQ(os::read_file(os::join_path(dir.utf8(), "zepa.download")).value_or(""), fixture::NEW_PROGRAM);
}

}  // namespace
}  // namespace zepa::update
