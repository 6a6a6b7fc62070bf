/*
 * Runs mode listing, switching and restoring against an in-memory display configuration, so no
 * real screen changes. The tests describe screens with their current and available modes, call the
 * functions under test, and compare the collected output lines and the mode the configuration then
 * reports.
 */
#include "display/display.hpp"

#include <gtest/gtest.h>

#include "display/memory.hpp"

namespace zepa::display {
namespace {

MemoryConfig::Screen screen(const char* name, Mode current, std::vector<Mode> modes, std::int32_t x = 0) {
  return {{name, "MONITOR\\X"}, {current, x, 0}, std::move(modes)};
}

std::vector<std::string> listed(MemoryConfig& config) {
  std::vector<std::string> lines;
  list_modes(config, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(DisplayListModes, NowFirstThenEachDistinctModeSmallestFirst) {
  // The screen at x = 0 is the one listed, though it comes second. Its entry with a fourth value
  // of 16 adds no second "1920x1080 @ 60" line.
  MemoryConfig config({screen("\\\\.\\DISPLAY2", {1920, 1080, 60}, {{800, 600, 60}}, -1920),
                       screen("\\\\.\\DISPLAY1", {2560, 1440, 144},
                              {{2560, 1440, 144}, {1920, 1080, 60}, {2560, 1440, 60}, {1920, 1080, 60, 16}})});
  EXPECT_EQ(listed(config), (std::vector<std::string>{"now: 2560x1440 @ 144 Hz\n", "1920x1080 @ 60\n",
                                                      "2560x1440 @ 60\n", "2560x1440 @ 144\n"}));
  MemoryConfig::Screen blind = screen("\\\\.\\DISPLAY1", {1280, 1024, 0}, {{1280, 1024, 0}});
  // Without a readable current mode the "now" line is dropped, but the available modes are still
  // listed.
  blind.readable = false;
  MemoryConfig no_current({blind});
  EXPECT_EQ(listed(no_current), std::vector<std::string>{"1280x1024 @ 0\n"});
  MemoryConfig empty;
  EXPECT_TRUE(listed(empty).empty());
}

TEST(DisplayModeChange, ASwitchIsTemporaryAndItsDropRestoresTheStoredMode) {
  MemoryConfig config({screen("\\\\.\\DISPLAY1", {2560, 1440, 60}, {{2560, 1440, 60}, {1920, 1080, 144}})});
  EXPECT_EQ(switch_mode(config, "\\\\.\\DISPLAY1", {1280, 720, 60}), DISP_CHANGE_BADMODE);
  ASSERT_EQ(switch_mode(config, "\\\\.\\DISPLAY1", {1920, 1080, 144}), 0);
  EXPECT_EQ(config.current("\\\\.\\DISPLAY1")->mode, (Mode{1920, 1080, 144}));
  std::vector<std::string> lines;
  {
    // Leaving this block destroys the object, which runs the restore callback and then writes both
    // lines; the checks must therefore follow the closing brace.
    const ModeChange change(
        "\\\\.\\DISPLAY1", [&](const std::string& device) { restore_mode(config, device); },
        [&](std::string_view line) { lines.emplace_back(line); });
  }
  EXPECT_EQ(config.current("\\\\.\\DISPLAY1")->mode, (Mode{2560, 1440, 60}));
  EXPECT_EQ(lines, (std::vector<std::string>{"[display] screen restored\n", "@display restored\n"}));
}

}  // namespace
}  // namespace zepa::display
