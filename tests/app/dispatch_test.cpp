/*
 * Tests the command line's front door: choosing a command by its first word, the exit code and
 * error text, the rule that starts setup, and the parsing of the vdd arguments. The dispatch tests
 * run against a Recorder, whose table notes calls instead of doing work, while
 * RealTableKnowsEveryWord checks the real table. The usage, setup and vdd tests call their subject
 * directly.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

namespace zepa::app {
namespace {

// A table whose every entry records its word and arguments; "fails" returns a failure.
struct Recorder {
  std::vector<std::string> calls;
  std::string out, err;
  std::vector<Command> table;

  Recorder() {
    for (std::string_view word : {"ui", "setup", "host", "play", "fails"}) {
      // The entries capture this, so a Recorder must stay where it was built. The captured word
      // views a string literal and outlives the loop.
      table.push_back({word, [this, word](std::span<const std::string> rest) -> Status {
                         std::string call(word);
                         for (const auto& a : rest) call += "|" + a;
                         calls.push_back(call);
                         if (word == "fails") return fail("it broke");
                         return ok();
                       }});
    }
  }

  // calls, out and err add up over several runs of one Recorder.
  int run(std::vector<std::string> arguments, bool setup = false) {
    const Output output{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
    return dispatch(arguments, table, setup, output);
  }
};

TEST(Dispatch, NoArgumentsPicksSetupOrUiByTheSetupRule) {
  Recorder plain;
  EXPECT_EQ(plain.run({}, false), 0);
  EXPECT_EQ(plain.calls, std::vector<std::string>{"ui"});

  Recorder setup;
  EXPECT_EQ(setup.run({}, true), 0);
  EXPECT_EQ(setup.calls, std::vector<std::string>{"setup"});

  // The rule is consulted only without arguments.
  Recorder word;
  EXPECT_EQ(word.run({"ui"}, true), 0);
  EXPECT_EQ(word.calls, std::vector<std::string>{"ui"});
}

TEST(Dispatch, PassesTheRestAndTurnsFailuresIntoOneErrorLine) {
  Recorder r;
  EXPECT_EQ(r.run({"play", "10.0.0.5", "--fps", "60"}), 0);
  EXPECT_EQ(r.calls, std::vector<std::string>{"play|10.0.0.5|--fps|60"});
  EXPECT_EQ(r.err, "");

  // The same Recorder runs again; err was empty until now, so it holds just this one line.
  EXPECT_EQ(r.run({"fails", "x"}), 1);
  EXPECT_EQ(r.err, "ZEPA: it broke\n");
  EXPECT_EQ(r.out, "");
}

// Case, blanks, prefixes and longer words all miss, and the empty word is an unknown command
// rather than a start without arguments.
TEST(Dispatch, WordsMatchExactly) {
  for (const char* word : {"HOST", "Host", " host", "host ", "hos", "hosts", ""}) {
    SCOPED_TRACE(word);
    Recorder r;
    EXPECT_EQ(r.run({word}), 1);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.err, fmt::format("ZEPA: unknown command \"{}\"\n\n{}\n", word, USAGE));
  }
}

TEST(Dispatch, RealTableKnowsEveryWord) {
  const char* words[] = {"ui",    "serve", "setup",  "host",  "play",    "client", "open",
                         "launch", "account", "drivers", "games", "publish", "modes", "codecs",
                         "test444", "vdd",  "version", "help",  "-h",      "--help", "uninstall"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    bool found = false;
    for (const Command& c : commands()) found = found || c.word == word;
    EXPECT_TRUE(found);
  }
  // Together with the search above, the equal count makes a newly added command fail here until it
  // is listed.
  EXPECT_EQ(commands().size(), std::size(words));
}

TEST(Usage, IsTheExactText) {
  // Any edit of the usage text that changes its length has to change this number too.
  EXPECT_EQ(USAGE.size(), 1426u);
  EXPECT_EQ(USAGE.substr(0, 26), "ZEPA - play your gaming PC");
  EXPECT_EQ(USAGE.back(), ')');
  EXPECT_EQ(USAGE.find('\r'), std::string_view::npos);
}

TEST(SetupRule, LooksForSetupInTheFileNameOnly) {
  struct Case {
    std::optional<std::string> path;
    bool holds;
  };
  // A folder named setup does not count, and a path ending in a backslash has an empty file name.
  const Case cases[] = {
      {"C:\\Downloads\\ZEPA-Setup.exe", true},
      {"C:\\Downloads\\zepa-setup.exe", true},
      {"C:\\Downloads\\Setup.exe", true},
      {"C:\\setup\\zepa.exe", false},
      {"C:\\Users\\x\\zepa.exe", false},
      {"/tmp/setup/zepa", false},
      {"C:\\dir\\", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("(none)"));
    EXPECT_EQ(setup_rule(c.path), c.holds);
  }
}

TEST(Vdd, SizeAndSecondsNeverMixParsedWithDefaults) {
  struct Case {
    std::vector<std::string> rest;
    std::uint32_t width, height;
    std::uint64_t seconds;
  };
  // The size is taken whole or not at all: "2560x" gives 1920 by 1080, not 2560 by 1080. The
  // seconds are judged separately, so "-1" falls back to 5 while 2560 by 1440 stays. A leading
  // plus is accepted, and the last case is the largest 64-bit value.
  const Case cases[] = {
      {{"2560x1440", "10"}, 2560, 1440, 10},
      {{"2560x"}, 1920, 1080, 5},
      {{"2560xabc"}, 1920, 1080, 5},
      {{"x1440"}, 1920, 1080, 5},
      {{"2560X1440"}, 1920, 1080, 5},  // only a lower-case x splits
      {{}, 1920, 1080, 5},
      {{"2560x1440", "-1"}, 2560, 1440, 5},
      {{"+2560x+1440", "+7"}, 2560, 1440, 7},
      {{"2560x1440x2"}, 1920, 1080, 5},
      {{"", "18446744073709551615"}, 1920, 1080, 18446744073709551615u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rest));
    const VddArguments a = parse_vdd(c.rest);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.seconds, c.seconds);
  }
}

}  // namespace
}  // namespace zepa::app
