/*
 * Checks how the progress of a driver set-up travels through a text file: the file's name, the
 * cutting of its text into finished lines, the split of a line into name, stage and message, and
 * the loop that follows the file while it grows. The loop takes its end condition, its wait and
 * its line handler as callbacks. The tests write to the file from inside those callbacks, so the
 * order of writes and reads is fixed and no real time passes.
 */
#include "ui/native/setup/progress.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "drivers/drivers.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "support/temp_dir.hpp"

namespace zepa::ui::native {
namespace {

using namespace std::chrono_literals;

TEST(ProgressFile, IsNamedByTheProcessInTheTemporaryFolder) {
  // The process id keeps two running copies from writing into one file.
  EXPECT_EQ(drivers::progress_file(),
            os::join_path(os::temp_folder(), "zepa-drivers-" + std::to_string(os::own_process_id()) + ".txt"));
}

TEST(ProgressFile, OnlyLinesEndedByALineFeedAreComplete) {
  // A carriage return goes only when it stands right before the line feed. Blank lines are kept as
  // empty entries, and an unfinished tail such as "vdd downl" is held back.
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"vigem download", {}},
      {"vigem download\n", {"vigem download"}},
      {"vigem download\r\nvigem verify\r\n", {"vigem download", "vigem verify"}},
      {"vigem fail the setup ended with code 1603\nvdd downl", {"vigem fail the setup ended with code 1603"}},
      {"\n\nvdd done\n", {"", "", "vdd done"}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(complete_lines(row.text), row.lines);
  }
}

TEST(ProgressFile, ALineSplitsIntoNameStageAndMessage) {
  // The first blank ends the name and the second ends the stage. The rest is kept only for "fail",
  // with its further blanks untouched. One blank is enough to parse, even with nothing on one side
  // of it.
  const struct {
    std::string_view line;
    bool parsed;
    std::string_view name, stage, message;
  } cases[] = {
      {"vigem download", true, "vigem", "download", ""},
      {"vigem install now", true, "vigem", "install", ""},
      {"vigem fail installer exit code 1603", true, "vigem", "fail", "installer exit code 1603"},
      {"cable fail  two  blanks kept ", true, "cable", "fail", " two  blanks kept "},
      {"vdd fail", true, "vdd", "fail", ""},
      {"vdd ", true, "vdd", "", ""},
      {" done", true, "", "done", ""},
      {"vigemdone", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    const auto parsed = drivers::parse_line(row.line);
    // Stops on a mismatch, so the line below skips only rows that are meant not to parse.
    ASSERT_EQ(parsed.has_value(), row.parsed);
    if (!parsed) continue;
    EXPECT_EQ(parsed->name, row.name);
    EXPECT_EQ(parsed->stage, row.stage);
    EXPECT_EQ(parsed->message, row.message);
  }
}

// The writer appends the file in pieces between the reader's polls.
class FollowedFile : public ::testing::Test {
 protected:
  // The stream closes at the end of the statement, so the piece is in the file before the next
  // read. Binary mode keeps line feeds as they are.
  void append(std::string_view piece) const {
    std::ofstream(path_, std::ios::app | std::ios::binary) << piece;
  }
  // Follows the file while `pieces` arrive one per poll; finished once they are all written.
  std::vector<std::string> follow(const std::vector<std::string>& pieces) {
    // Each wait writes one piece. The loop must not wait again once finished, or the index would
    // run past the last piece.
    std::size_t next = 0;
    std::vector<std::string> handled;
    follow_progress(path_, 250ms, [&] { return next == pieces.size(); },
                    [&](std::chrono::milliseconds wait) {
                      EXPECT_EQ(wait, 250ms);
                      append(pieces[next++]);
                    },
                    [&](std::string_view line) { handled.emplace_back(line); });
    return handled;
  }

  // Must stay declared before path_, whose initialiser uses it.
  test::TempDir dir_;
  std::string path_ = os::join_path(dir_.utf8(), "zepa-drivers-1.txt");
};

TEST_F(FollowedFile, HandsEachCompleteLineOnceAndWaitsForTheRestOfACutOne) {
  // "vigem down" yields nothing until "load" and its line feed arrive. "vdd nonsense" is handed on
  // too: the loop does not judge stages.
  const std::vector<std::string> handled =
      follow({"vigem down", "load\nvigem verify\nvig", "em fail installer exi", "t code 1603\n", "mouse done\n",
              "vdd nonsense\nvdd done\n"});
  EXPECT_EQ(handled, (std::vector<std::string>{"vigem download", "vigem verify", "vigem fail installer exit code 1603",
                                               "mouse done", "vdd nonsense", "vdd done"}));
}

TEST_F(FollowedFile, AMissingFileHasNoLinesUntilItAppears) {
  // The first read finds no file; appending an empty piece then creates an empty one, which has no
  // lines either.
  EXPECT_EQ(follow({"", "", "cable done\n"}), std::vector<std::string>{"cable done"});
}

TEST_F(FollowedFile, TheLastReadComesAfterTheWriterEnded) {
  // The elevated copy writes its last line and ends between two polls.
  int asked = 0;
  std::vector<std::string> handled;
  // The first wait writes the install line and the second nothing. The third question writes the
  // last line and answers true, so that line is handled only if the loop reads once more after
  // hearing that the writer has ended.
  follow_progress(path_, 250ms,
                  [&] {
                    if (++asked < 3) return false;
                    append("vigem done\n");
                    return true;
                  },
                  [&](std::chrono::milliseconds) { append(asked == 1 ? "vigem install\n" : ""); },
                  [&](std::string_view line) { handled.emplace_back(line); });
  EXPECT_EQ(handled, (std::vector<std::string>{"vigem install", "vigem done"}));
}

}  // namespace
}  // namespace zepa::ui::native
