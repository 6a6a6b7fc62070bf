/*
 * Checks how the play command line becomes an Options value or an error text. Each test passes an
 * argument list through the local parse helper to parse_play, then compares fields of the result
 * or the message of its error. One test also sends the parsed result through with_saved_settings,
 * which must come second because it works on what parsing produced. The outcome of parsing is
 * asserted before its value or error is read.
 */
#include "client/options.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

Result<Options> parse(std::vector<std::string> arguments) { return parse_play(arguments); }

TEST(ParsePlay, NoArgumentsGivesDefaults) {
  const auto options = parse({});
  ASSERT_TRUE(options);
  EXPECT_EQ(*options, Options{});
}

TEST(ParsePlay, ReadsTargetNumbersAndFlags) {
  // No settings file: --use-settings applies the defaults (as the caller applies them).
  test::TempDir home;
  test::EnvGuard guard("ZEPA_HOME", home.utf8());
  // Several values sit at the edge of what is accepted: an upper-case X in the size, a leading
  // plus in the pin, and 4294967295, the largest number 32 bits hold. The bitrate of 0 has no line
  // in expected, so it must equal the field's default.
  const auto parsed = parse({"192.168.1.20", "--fps", "60", "--res", "2560X1440", "--pin", "+123456",
                              "--bitrate", "0", "--exit-after", "4294967295", "--fullscreen",
                              "--no-gamepad", "--view-only", "--h264", "--overlay", "--fixed-bitrate",
                              "--no-capture-keys", "--no-clipboard", "--mic", "--full-color",
                              "--no-prompt", "--trusted", "--use-settings"});
  ASSERT_TRUE(parsed) << parsed.error().message;
  const std::optional<Options> options = with_saved_settings(*parsed);
  Options expected;
  expected.use_settings = true;
  expected.target = "192.168.1.20";
  expected.fps = 60;
  expected.width = 2560;
  expected.height = 1440;
  expected.pin = 123456;
  expected.exit_after = 4294967295u;
  expected.fullscreen = expected.no_gamepad = expected.view_only = expected.h264_only = true;
  expected.overlay = expected.fixed_bitrate = expected.no_capture_keys = expected.no_clipboard = true;
  expected.mic = expected.full_color = expected.no_prompt = expected.trusted = true;
  // No argument above names these fields; they are what with_saved_settings must fill in when
  // there is no settings file.
  expected.quit_combo = 0x0330;
  expected.quit_hold = 1000;
  expected.key_quit = 'Q', expected.key_full = 'F', expected.key_mouse = 'M';
  expected.key_screen = 'S', expected.key_lock = 'Z';
  EXPECT_EQ(*options, expected);
}

TEST(ParsePlay, RepeatedOptionsOverwriteAndEmptyTargetCounts) {
  const auto options = parse({"--fps", "30", "", "--fps", "90", "--res", "1x2"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->fps, 90u);
  EXPECT_EQ(options->target, "");
  EXPECT_EQ(options->width, 1u);
  EXPECT_EQ(options->height, 2u);
}

TEST(ParsePlay, AValueOptionTakesTheNextArgumentWhateverItIs) {
  // --pin consumes 7, so host-a is the first free argument and becomes the target.
  const auto options = parse({"--res", "640x480", "--pin", "7", "host-a"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->target, "host-a");
  // The second --fps is taken as the value of the first and is no number, so parsing fails before
  // 5 is looked at.
  const auto swallowed = parse({"--fps", "--fps", "5"});
  ASSERT_FALSE(swallowed);
  EXPECT_EQ(swallowed.error().message, "--fps must be a number");
}

TEST(ParsePlay, FailureTexts) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // A missing value and an unusable one give different texts. 4294967296 is one past the 32-bit
  // maximum, and a second free argument is reported as an unknown option.
  const Case cases[] = {
      {{"--pin"}, "--pin needs a value"},
      {{"--res"}, "--res needs a value"},
      {{"--fps"}, "--fps needs a value"},
      {{"--bitrate"}, "--bitrate needs a value"},
      {{"--exit-after"}, "--exit-after needs a value"},
      {{"--pin", "--trusted"}, "--pin must be a number"},
      {{"--pin", "-1"}, "--pin must be a number"},
      {{"--fps", "sixty"}, "--fps must be a number"},
      {{"--fps", " 60"}, "--fps must be a number"},
      {{"--bitrate", "4294967296"}, "--bitrate must be a number"},
      {{"--exit-after", ""}, "--exit-after must be a number"},
      {{"--res", "1920"}, "--res looks like 1920x1080"},
      {{"--res", "x1080"}, "--res looks like 1920x1080"},
      {{"--res", "1920x"}, "--res looks like 1920x1080"},
      {{"--res", "1920x1080x2"}, "--res looks like 1920x1080"},
      {{"--res", "-1x5"}, "--res looks like 1920x1080"},
      {{"a.b.c.d", "e.f.g.h"}, "unknown option \"e.f.g.h\""},
      {{"--Fullscreen"}, "unknown option \"--Fullscreen\""},
      {{"-"}, "unknown option \"-\""},
      {{"--fps=60"}, "unknown option \"--fps=60\""},
      // The first failure wins: nothing after it is looked at.
      {{"--bogus", "--fps"}, "unknown option \"--bogus\""},
      {{"--fps", "x", "--bogus"}, "--fps must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto options = parse(c.arguments);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().message, c.message);
  }
}

}  // namespace
}  // namespace zepa::client
