/*
 * Runs apply() and check() against a scripted server, apply() with real files in a temp folder.
 * apply() takes the manifest, verifies its signature and version, fetches chunks into
 * zepa.download, compares the digest, keeps the old program as zepa.old.exe, puts the new one in
 * place and calls the restart function. The tests check how far an attempt gets and what it leaves
 * behind. Both functions report through the process-wide STATUS, which the fixture base restores
 * after each test.
 */
#include "update/update.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/error.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"
#include "update/update_fixture.hpp"

namespace zepa::update {
namespace {

using nlohmann::json;
using fixture::FakeServer;
using fixture::NEW_PROGRAM;
using fixture::RELEASE;

// The running program's folder with its program file, as an attempt finds it.
struct Folder {
  zepa::test::TempDir dir;
  std::string program = os::join_path(dir.utf8(), "zepa.exe");
  // apply() gets the program's path alone and picks this name and the next beside it, so the names
  // here must match its own.
  std::string download = os::join_path(dir.utf8(), "zepa.download");
  std::string old = os::join_path(dir.utf8(), "zepa.old.exe");
  Folder() { EXPECT_TRUE(os::write_file_atomic(program, "old program")); }
  // A missing file gives nullopt and an empty one gives "", so a test can tell them apart.
  std::optional<std::string> read(const std::string& path) const {
    auto bytes = os::read_file(path);
    return bytes ? std::optional(*bytes) : std::nullopt;
  }
};

struct Attempt {
  Status result;
  std::vector<std::string> started;
  bool before_restart = false;
};

// The restart callback records the path and returns start, so nothing is launched and a test can
// make the restart fail.
Attempt run(FakeServer& server, const Result<std::string>& program, Status start = ok()) {
  Attempt attempt{ok(), {}, false};
  attempt.result = apply(server.request(), RELEASE, program, [&] { attempt.before_restart = true; },
                         [&](const std::string& path) {
                           attempt.started.push_back(path);
                           return start;
                         });
  return attempt;
}

class Apply : public fixture::KeepsStatus {};
class Check : public fixture::KeepsStatus {};

TEST_F(Apply, SwapsInTheSignedDownloadAndRestartsIt) {
  Folder folder;
  // Nine bytes and then two make the 11 the manifest names. The second request must therefore ask
  // for offset 9, counted in decoded bytes, not in base64 digits.
  FakeServer server(fixture::signed_release("0.7.10"), {"bmV3IHByb2dy", "YW0="});  // "new progr", "am"
  STATUS.set_state("", 0);
  const Attempt attempt = run(server, folder.program);
  ASSERT_TRUE(attempt.result) << attempt.result.error().message;
  EXPECT_EQ(folder.read(folder.program), NEW_PROGRAM);
  EXPECT_EQ(folder.read(folder.old), "old program");
  EXPECT_FALSE(folder.read(folder.download));
  EXPECT_TRUE(attempt.before_restart);
  EXPECT_EQ(attempt.started, std::vector<std::string>{folder.program});
  EXPECT_EQ(server.offsets, (std::vector<std::uint64_t>{0, 9}));
  // Success does not clear the status: it stays at "downloading" with full progress.
  EXPECT_EQ(STATUS.get().state, "downloading");
  EXPECT_EQ(STATUS.get().progress, 1.0f);
}

TEST_F(Apply, FailuresGiveTheirMessageAndLeaveTheFilesTheTableSays) {
  // Partial means the bytes fetched so far stay in zepa.download; for the other values that file
  // must not exist.
  enum class Left { Unchanged, Partial, NoDownload, OldBack };
  struct Case {
    const char* what;
    json manifest;
    std::vector<std::string> chunks;  // "!" + text: the server refuses with that text
    std::string message;
    Left left;
  };
  // The same-version row is properly signed, so it gets as far as the version check. The extra
  // bytes decode to "new program!", 12 bytes against 11. In the upper-case row both signature and
  // bytes are right, but the digest must match as lower-case text. A wrong digest removes the
  // download, while a broken transfer leaves it.
  const Case cases[] = {
      {"refused manifest", json(), {}, "not today", Left::Unchanged},
      {"unsigned", fixture::unsigned_release(), {}, "the update is not signed by the ZEPA release key", Left::Unchanged},
      {"float size", [] { auto m = fixture::signed_release("0.7.10"); m["size"] = 11.0; return m; }(), {},
       "the update is not signed by the ZEPA release key", Left::Unchanged},
      {"same version", fixture::signed_release("0.7.4"), {}, "already up to date", Left::Unchanged},
      {"refused chunk", fixture::signed_release("0.7.10"), {"!no chunk"}, "no chunk", Left::Partial},
      {"empty chunk", fixture::signed_release("0.7.10"), {"bmV3", ""}, "the download stopped early", Left::Partial},
      {"data not text", fixture::signed_release("0.7.10"), {"#5"}, "bad download", Left::Partial},
      {"bad base64", fixture::signed_release("0.7.10"), {"bm-3"}, "bad download", Left::Partial},
      {"extra bytes", fixture::signed_release("0.7.10"), {"bmV3IHByb2dyYW0h"}, "the download does not match the signed release",
       Left::NoDownload},
      {"upper-case sha256", fixture::upper_case_release(), {"bmV3IHByb2dyYW0="},
       "the download does not match the signed release", Left::NoDownload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    FakeServer server(c.manifest, c.chunks);
    // A null manifest marks the row in which the server refuses update_info itself.
    if (c.manifest.is_null()) server.refuse_manifest = "not today";
    // Starting from a half-done download shows that a failure overwrites both the state and the
    // progress.
    STATUS.set_state("downloading", 0.5f);
    const Attempt attempt = run(server, folder.program);
    ASSERT_FALSE(attempt.result);
    EXPECT_EQ(attempt.result.error().message, c.message);
    EXPECT_EQ(STATUS.get().state, "error:" + c.message);
    EXPECT_EQ(STATUS.get().progress, 0.0f);
    EXPECT_TRUE(attempt.started.empty());
    EXPECT_EQ(folder.read(folder.program), "old program");
    EXPECT_FALSE(folder.read(folder.old));
    EXPECT_EQ(folder.read(folder.download).has_value(), c.left == Left::Partial);
  }
}

TEST_F(Apply, EmptyReleaseSucceedsOnlyWithTheEmptyDigest) {
  Folder folder;
  // With size 0 the download is complete before a chunk is asked for, yet the digest must still be
  // that of empty input.
  FakeServer server(fixture::empty_release(), {});
  const Attempt attempt = run(server, folder.program);
  ASSERT_TRUE(attempt.result) << attempt.result.error().message;
  EXPECT_TRUE(server.offsets.empty());
  EXPECT_EQ(folder.read(folder.program), "");
}

TEST_F(Apply, ANewCopyThatCannotStartPutsThePreviousProgramBack) {
  Folder folder;
  FakeServer server(fixture::signed_release("0.7.10"), {"bmV3IHByb2dyYW0="});
  // The fake restart fails with code 13. The expected text comes from os::system_message because
  // its wording depends on the platform.
  const Attempt attempt = run(server, folder.program, fail(os::error_from_code(folder.program, 13)));
  ASSERT_FALSE(attempt.result);
  EXPECT_EQ(attempt.result.error().message, os::system_message(13));
  EXPECT_EQ(STATUS.get().state, "error:" + os::system_message(13));
  // The restart is tried after the swap, so the previous program has to be moved back, which also
  // frees the zepa.old.exe name.
  EXPECT_EQ(folder.read(folder.program), "old program");
  EXPECT_FALSE(folder.read(folder.old));
}

TEST_F(Apply, ProgramPathProblemsStopBeforeAnyDownload) {
  struct Case {
    const char* what;
    Result<std::string> program;
    std::string message;
  };
  zepa::test::TempDir dir;
  // A bare file name has no parent folder, and the folder in the second path was never created.
  const Case cases[] = {
      {"no folder", std::string("zepa.exe"), "no folder"},
      {"folder gone", os::join_path(os::join_path(dir.utf8(), "gone"), "zepa.exe"), "cannot write next to zepa.exe: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server(fixture::signed_release("0.7.10"), {"bmV3IHByb2dyYW0="});
    const Attempt attempt = run(server, c.program);
    ASSERT_FALSE(attempt.result);
    // Just the beginning is compared, since the second message goes on after its colon.
    EXPECT_TRUE(attempt.result.error().message.starts_with(c.message)) << attempt.result.error().message;
    EXPECT_TRUE(server.offsets.empty());
  }
}

TEST_F(Check, OffersOnlyANewerSignedRelease) {
  struct Case {
    const char* what;
    json manifest;
    std::string refuse;
    std::string program;
    bool result;
    std::string available;
    bool asked;
  };
  // A true result means the check got through, not that an update is offered; of these rows it is
  // false just for the refused one. "before" means the available version was left alone. The
  // WindowsApps path ends the check before the server is asked.
  const Case cases[] = {
      {"newer", fixture::signed_release("0.7.10"), "", "C:\\ZEPA\\zepa.exe", true, "0.7.10", true},
      {"same version", fixture::signed_release("0.7.4"), "", "C:\\ZEPA\\zepa.exe", true, "before", true},
      {"unsigned", fixture::unsigned_release(), "", "C:\\ZEPA\\zepa.exe", true, "before", true},
      {"no version", json::object(), "", "C:\\ZEPA\\zepa.exe", true, "before", true},
      {"refused", json(), "the ZEPA server did not answer", "C:\\ZEPA\\zepa.exe", false, "before", true},
      {"packaged", fixture::signed_release("0.7.10"), "", "C:\\Program Files\\WindowsApps\\ZEPA\\zepa.exe", true, "before",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server(c.manifest, {});
    server.refuse_manifest = c.refuse;
    STATUS.set_available("before");
    STATUS.set_state("error:earlier", 0);
    EXPECT_EQ(check(server.request(), RELEASE, c.program), c.result);
    EXPECT_EQ(STATUS.get().available, c.available);
    // The message of an earlier failed attempt must survive a check, which changes the available
    // version and not the state.
    EXPECT_EQ(STATUS.get().state, "error:earlier");
    EXPECT_EQ(server.manifests_asked > 0, c.asked);
  }
}

}  // namespace
}  // namespace zepa::update
