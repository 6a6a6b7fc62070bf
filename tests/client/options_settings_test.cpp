/*
 * Checks how saved settings text fills in an Options value and how it combines with command-line
 * arguments. The applied helper parses the text and applies it to a copy, which the tests compare
 * with hand-built values. Arguments come first and settings second, since a setting must not
 * replace an option already given. parse_play only notes --use-settings; with_saved_settings is
 * the step that reads settings.txt from the folder named by ZEPA_HOME.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "client/options.hpp"
#include "os/file.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

Options applied(Options options, std::string_view settings_text) {
  options.apply_settings(settings::Settings::parse(settings_text));
  return options;
}

TEST(ApplySettings, DefaultsGiveThePlayersUsualChoices) {
  Options expected;
  expected.fullscreen = true;
  expected.quit_combo = 0x0330;
  // quit_hold is 0 until settings are applied, which later tests use as the sign that none were
  // read.
  expected.quit_hold = 1000;
  expected.key_quit = 'Q', expected.key_full = 'F', expected.key_mouse = 'M';
  expected.key_screen = 'S', expected.key_lock = 'Z';
  EXPECT_EQ(applied(Options{}, ""), expected);
}

TEST(ApplySettings, EveryKeyChangesItsOption) {
  const Options got = applied(Options{},
                              "res=+1280x720\nfps=60\nbitrate=25\ncodec=h264\nfullscreen=0\ngamepad=0\n"
                              "rumble=0\naudio=0\noverlay=1\nadaptive=0\ncapture_keys=0\nclipboard=0\n"
                              "mic=1\nfull_color=1\nfit_pc=virtual\nswap_ab=1\nswap_xy=1\n"
                              "quit_combo=l3_r3\nquit_hold=2000\nkey_quit=7\nkey_full=\nkey_mouse=A\n"
                              "key_screen=B\nkey_lock=C\n");
  Options expected;
  expected.width = 1280, expected.height = 720;
  expected.fps = 60, expected.bitrate = 25;
  expected.h264_only = true;
  // These options are the reverse of their keys: gamepad=0 sets no_gamepad, and likewise
  // adaptive=0 sets fixed_bitrate and capture_keys=0 sets no_capture_keys.
  expected.no_gamepad = expected.no_rumble = expected.no_audio = true;
  expected.overlay = expected.fixed_bitrate = expected.no_capture_keys = expected.no_clipboard = true;
  expected.mic = expected.full_color = expected.swap_ab = expected.swap_xy = true;
  expected.fit = "virtual";
  expected.quit_combo = 0x00C0, expected.quit_hold = 2000;
  // A key setting with nothing after the equals sign gives 0, not the usual F.
  expected.key_quit = '7', expected.key_full = 0, expected.key_mouse = 'A';
  expected.key_screen = 'B', expected.key_lock = 'C';
  EXPECT_EQ(got, expected);
}

TEST(ApplySettings, TheCommandLineWins) {
  Options given;
  given.width = 1920, given.height = 1080, given.fps = 30, given.bitrate = 10;
  // A flag that is already true counts as given, so fullscreen=0, gamepad=1, overlay=0 and mic=0
  // in the settings cannot take it back.
  given.fullscreen = given.no_gamepad = given.overlay = given.mic = true;
  given.fit = "off";
  const Options got = applied(given, "res=640x480\nfps=120\nbitrate=50\nfullscreen=0\ngamepad=1\n"
                                     "overlay=0\nmic=0\nfit_pc=match\n");
  EXPECT_EQ(got.width, 1920u);
  EXPECT_EQ(got.height, 1080u);
  EXPECT_EQ(got.fps, 30u);
  EXPECT_EQ(got.bitrate, 10u);
  EXPECT_TRUE(got.fullscreen && got.no_gamepad && got.overlay && got.mic);
  EXPECT_EQ(got.fit, "off");
}

TEST(ApplySettings, OddValuesFromAHandEditedFile) {
  struct Case {
    const char* settings;
    std::uint32_t width, height;
    std::uint16_t quit_combo;
    bool h264_only;
  };
  // The two sides of res are read separately: one that is no number becomes 0 while the other
  // keeps its value. An unknown combination name gives a mask of 0, which PadPoller treats as
  // 0x0330.
  const Case cases[] = {
      {"res=1280X720\n", 0, 0, 0x0330, false},         // capital X: nothing changes
      {"res=x720\n", 0, 720, 0x0330, false},           // no width: the player chooses both
      {"res=1280x\n", 1280, 0, 0x0330, false},
      {"res=abcx720\n", 0, 720, 0x0330, false},
      {"quit_combo=START_BACK\n", 0, 0, 0, false},     // unknown name: the default combination
      {"codec=hevc\n", 0, 0, 0x0330, false},           // only h264 changes anything
      {"codec=auto\n", 0, 0, 0x0330, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const Options got = applied(Options{}, c.settings);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.quit_combo, c.quit_combo);
    EXPECT_EQ(got.h264_only, c.h264_only);
  }
  // A frame rate of 999 passes through as written; applying settings does not hold it to a lower
  // limit.
  EXPECT_EQ(applied(Options{}, "fps=999\nquit_hold=abc\n").fps, 999u);
  // Text that is no number gives 0, not the usual 1000. PadPoller in turn treats a hold of 0 as
  // 1000 ms.
  EXPECT_EQ(applied(Options{}, "quit_hold=abc\n").quit_hold, 0u);
}

TEST(ParsePlaySettings, UseSettingsAppliesTheSavedFileAfterTheArguments) {
  test::TempDir home;
  test::EnvGuard guard("ZEPA_HOME", home.utf8());
  ASSERT_TRUE(os::write_file_atomic(os::join_path(home.utf8(), "settings.txt"),
                                    "fps=60\nres=1280x720\naudio=0\nkey_lock=L\n"));
  const std::vector<std::string> with = {"--use-settings", "--fps", "30", "10.0.0.2"};
  const auto parsed = parse_play(with);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const std::optional<Options> options = with_saved_settings(*parsed);
  Options expected = applied(Options{}, "fps=60\nres=1280x720\naudio=0\nkey_lock=L\n");
  // The 30 from the arguments beats fps=60 in the file, while size, sound and lock key still come
  // from the file.
  expected.fps = 30;
  expected.target = "10.0.0.2";
  expected.use_settings = true;
  EXPECT_EQ(*options, expected);
  EXPECT_EQ(options->width, 1280u);
  EXPECT_EQ(options->height, 720u);
  EXPECT_TRUE(options->no_audio);

  // Without the option no setting is read.
  const std::vector<std::string> without = {"--fps", "30"};
  // The file is still there under ZEPA_HOME, and reading it would have made quit_hold 1000. The 0
  // therefore comes from leaving out --use-settings, not from a missing file.
  EXPECT_EQ(with_saved_settings(*parse_play(without)).quit_hold, 0u);
}

// A fuzzer or a test without a home of its own must not make one in its working folder.
TEST(ParsePlaySettings, ParsingReadsAndCreatesNoFile) {
  test::TempDir folder;
  // Only the parent folder exists. The path is left uncreated so that the last check can tell
  // whether parsing made it.
  const std::string home = os::join_path(folder.utf8(), "absent");
  test::EnvGuard guard("ZEPA_HOME", home);
  const std::vector<std::string> arguments = {"--use-settings", "--fps", "30"};
  const auto options = parse_play(arguments);
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_TRUE(options->use_settings);
  EXPECT_EQ(options->quit_hold, 0u);
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace zepa::client
