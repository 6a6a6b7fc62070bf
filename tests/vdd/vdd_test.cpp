/*
 * Runs mode choice, the life of a virtual screen, the probe report and the layout repair against
 * in-memory displays and a scripted driver. Rig owns these fakes and hands them to the code under
 * test through ports(), together with a fake sleep and a line recorder. A test builds a Rig,
 * creates or probes a screen, then compares the layout, the driver requests, the printed lines and
 * the summed sleep. Destroying the VirtualScreen is what puts the layout back, so several tests
 * end its scope before they look.
 */
#include "vdd/vdd.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>

#include "vdd/fake.hpp"

namespace zepa::vdd {
namespace {

using display::MemoryConfig;
using display::Mode;

// Sleeps of the code under test advance a counter; the keep-alive thread's ones also take a
// real millisecond, so it does not spin.
struct Waits {
  // The thread that builds the Waits counts as the owner, so a Rig has to be built on the thread
  // that later calls create or probe. Sleeps on another thread stay out of slept_ms, which keeps
  // the exact sums in the tests independent of keep-alive timing.
  std::thread::id owner = std::this_thread::get_id();
  std::atomic<std::int64_t> slept_ms{0};
};

// The screen offers a single mode, its current one, and its device id is derived from the name, so
// two screens with different names also differ in id.
MemoryConfig::Screen real(const char* name, std::int32_t x, std::int32_t y, std::uint32_t w = 1920,
                          std::uint32_t h = 1080) {
  return {{name, std::string("MONITOR\\REAL\\") + name}, {{w, h, 60, 32}, x, y}, {{w, h, 60, 32}}};
}

// The members depend on their order: driver is built from displays, so displays must be declared
// first.
struct Rig {
  explicit Rig(std::vector<MemoryConfig::Screen> screens, FakeDriver::Script script = {}, bool driver_modes = true)
      : displays(std::move(screens)), driver(displays, with_modes(std::move(script), driver_modes)) {}

  static FakeDriver::Script with_modes(FakeDriver::Script script, bool driver_modes) {
    // This replaces the modes already in the script. A test that brings its own list, or wants
    // none, must pass driver_modes as false.
    if (driver_modes) script.modes = {{1280, 720, 60, 32}, {1920, 1080, 60, 32}, {2560, 1440, 60, 32}};
    return script;
  }

  Ports ports() {
    // The sleep function holds its own shared_ptr to the Waits, so a thread that still has the
    // function can use the counter even after the Rig is gone. The line function captures this
    // instead, so the Rig must outlive whatever prints through it.
    return {driver, displays,
            [waits = waits](std::chrono::milliseconds time) {
              if (std::this_thread::get_id() == waits->owner)
                waits->slept_ms += time.count();
              else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [this](std::string_view line) { lines.emplace_back(line); }};
  }

  // Name -> (x, y, primary).
  std::map<std::string, std::tuple<std::int32_t, std::int32_t, bool>> layout() {
    std::map<std::string, std::tuple<std::int32_t, std::int32_t, bool>> out;
    const std::optional<std::string> primary = displays.primary();
    // With no primary screen the optional is empty and compares unequal to each name, so no entry
    // is marked as primary.
    for (const Screen& s : screens(displays)) out[s.name] = {s.x, s.y, primary == s.name};
    return out;
  }

  MemoryConfig displays;
  FakeDriver driver;
  std::shared_ptr<Waits> waits = std::make_shared<Waits>();
  std::vector<std::string> lines;
};

// Size is settled before rate: 1000x1000 takes 1280x1024 at 75 Hz although 60 Hz was wished and
// other sizes have it. For 100 Hz, 60 lies 40 below and costs 160, while 144 lies 44 above and
// costs 44, so 144 wins. For 45 Hz, 30 and 60 are both 15 away, but 30 costs 60 and 60 costs 15.
// 1000x562 is not exactly 16:9, so the shape comparison needs some tolerance.
TEST(VddPickMode, SizeThenRateAsTheRulesSay) {
  const std::vector<Mode> rates = {{1920, 1080, 59}, {1920, 1080, 60}, {1920, 1080, 144}, {2560, 1440, 60}};
  const std::vector<Mode> sixteen_nine = {{1920, 1080, 60}, {1280, 720, 60}, {1280, 720, 30}};
  const std::vector<Mode> oblong = {{1920, 1080, 60}, {1280, 1024, 75}, {1600, 900, 60}};
  struct Case {
    const char* name;
    // Only a reference, so the vectors above must live as long as the cases.
    const std::vector<Mode>& modes;
    std::uint32_t w, h, hz;
    Mode want;
  } cases[] = {
      {"exact size, the wished rate", rates, 1920, 1080, 60, {1920, 1080, 60}},
      {"a rate below costs four times", rates, 1920, 1080, 100, {1920, 1080, 144}},
      {"smallest larger mode of the same shape", sixteen_nine, 1000, 562, 60, {1280, 720, 60}},
      {"a rate above beats one below", sixteen_nine, 1000, 562, 45, {1280, 720, 60}},
      {"no mode of that shape: the nearest", oblong, 1000, 1000, 60, {1280, 1024, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Mode> mode = pick_mode(c.modes, c.w, c.h, c.hz);
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, c.want);
  }
  // An empty list gives no mode instead of a made-up one.
  EXPECT_FALSE(pick_mode({}, 1920, 1080, 60));
}

// The index 258 is 1 * 256 + 2, so the removal request must show it as the bytes 01 02, high byte
// first. An index below 256 would not reveal a swapped order.
TEST(VirtualScreen, BecomesTheMainScreenWithTheRealOnesToItsRight) {
  Rig rig({real("\\\\.\\DISPLAY1", 0, 0), real("\\\\.\\DISPLAY2", 1920, 0)}, {.index = 258});
  {
    Result<VirtualScreen> screen = VirtualScreen::create(rig.ports(), 1280, 720, 60);
    ASSERT_TRUE(screen) << screen.error().message;
    using L = std::map<std::string, std::tuple<std::int32_t, std::int32_t, bool>>;
    // The virtual screen is 1280 wide, so the first real one starts at 1280 and the second at 1280
    // + 1920 = 3200.
    EXPECT_EQ(rig.layout(), (L{{"\\\\.\\DISPLAY9", {0, 0, true}},
                               {"\\\\.\\DISPLAY1", {1280, 0, false}},
                               {"\\\\.\\DISPLAY2", {3200, 0, false}}}));
    EXPECT_EQ(rig.lines, (std::vector<std::string>{
                             "[display] virtual screen \\\\.\\DISPLAY9 at 1280x720 @ 60 Hz is now the main screen\n",
                             "@vscreen w=1280 h=720 hz=60\n"}));
    // Only a lower bound, as the number of keep-alives depends on how the threads are scheduled.
    EXPECT_GE(rig.driver.keep_alives(), 1u);
  }
  using L = std::map<std::string, std::tuple<std::int32_t, std::int32_t, bool>>;
  // The inner scope has ended, so the virtual screen is destroyed and the real ones are back at
  // their first places.
  EXPECT_EQ(rig.layout(), (L{{"\\\\.\\DISPLAY1", {0, 0, true}}, {"\\\\.\\DISPLAY2", {1920, 0, false}}}));
  EXPECT_EQ(rig.driver.requests(), (std::vector<std::string>{"add", "remove 01 02"}));
  EXPECT_EQ(rig.lines.back(), "@vscreen off\n");
}

// 1000x562 is not on offer, so 1280x720 gets picked. The real screens must be placed by the width
// really set: starting at 1000 they would overlap the virtual screen by 280 pixels.
TEST(VirtualScreen, AWiderModeThanAskedLeavesNoOverlap) {
  Rig rig({real("\\\\.\\DISPLAY1", 0, 0), real("\\\\.\\DISPLAY2", 1920, 0)});
  Result<VirtualScreen> screen = VirtualScreen::create(rig.ports(), 1000, 562, 60);
  ASSERT_TRUE(screen);
  for (const Screen& s : screens(rig.displays)) {
    if (s.name == screen->name()) {
      EXPECT_EQ(s.width, 1280u);
      continue;
    }
    EXPECT_GE(s.x, 1280) << s.name;
  }
  // The @vscreen line carries the size that was asked for, not the 1280x720 that was set.
  EXPECT_EQ(rig.lines.back(), "@vscreen w=1000 h=562 hz=60\n");
}

// Before the run DISPLAY2 is primary at the origin and DISPLAY1 lies left of it at -1920.
// Afterwards both are shifted right by 1920: their positions relative to each other survive, but
// the primary role moves to DISPLAY1.
TEST(VirtualScreen, TheTopLeftScreenComesBackAsTheMainOne) {
  MemoryConfig::Screen right = real("\\\\.\\DISPLAY2", 0, 0);
  Rig rig({real("\\\\.\\DISPLAY1", -1920, 0), right});
  ASSERT_EQ(rig.displays.primary(), "\\\\.\\DISPLAY2");
  { ASSERT_TRUE(VirtualScreen::create(rig.ports(), 1920, 1080, 60)); }
  using L = std::map<std::string, std::tuple<std::int32_t, std::int32_t, bool>>;
  EXPECT_EQ(rig.layout(), (L{{"\\\\.\\DISPLAY1", {0, 0, true}}, {"\\\\.\\DISPLAY2", {1920, 0, false}}}));
}

// Each case fails create at a later step and checks what was undone. The sleeps tell how far it
// got: one poll for the monitor takes 100 ms, a monitor that stays away costs 50 of them, and a
// removal adds 500. The 800 ms occur only once the new layout was accepted, so a refused primary
// or layout ends at 600.
TEST(VirtualScreen, FailuresFromTheWaitOnComeAfterTheDrop) {
  struct Case {
    const char* name;
    FakeDriver::Script script;
    MemoryConfig::Refusals refusals;
    std::string error;
    bool removed;
    std::int64_t slept_ms;
    bool driver_modes = true;
  } cases[] = {
      {"no driver", {.installed = false}, {}, "the Parsec Virtual Display Adapter is not installed", false, 0},
      {"no answer", {.hang = true}, {}, "the virtual display driver did not answer", false, 0},
      {"no monitor", {.appear_after = -1}, {}, "the virtual screen did not appear", true, 50 * 100 + 500},
      {"no modes", {}, {}, "the virtual screen has no 1920x1080 mode", true, 100 + 500, false},
      {"primary refused", {}, {.primary = -1}, "could not set up the virtual screen (code -1)", true, 100 + 500},
      {"layout refused", {}, {.apply = -8}, "Windows refused the new screen layout (code -8)", true, 100 + 500},
      {"monitor lost", {.lose_monitor = true}, {}, "cannot find the virtual screen", true, 100 + 800 + 500},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({real("\\\\.\\DISPLAY1", 0, 0)}, c.script, c.driver_modes);
    // Set after the Rig is built and before create, so the refusals hit the calls that create
    // makes.
    rig.displays.refuse(c.refusals);
    const Result<VirtualScreen> screen = VirtualScreen::create(rig.ports(), 1920, 1080, 60);
    ASSERT_FALSE(screen);
    EXPECT_EQ(screen.error().message, c.error);
    const std::vector<std::string> requests = rig.driver.requests();
    // The empty check comes first because back() on an empty vector is undefined, and a missing
    // driver may leave no request at all.
    EXPECT_EQ(!requests.empty() && requests.back().starts_with("remove"), c.removed);
    const std::vector<std::string> dropped = {"[display] virtual screen removed\n", "@vscreen off\n"};
    // A failure before the monitor was added prints nothing. A later one prints the two removal
    // lines, without a line saying that the screen became the main one.
    EXPECT_EQ(rig.lines, c.removed ? dropped : std::vector<std::string>());
    EXPECT_EQ(screens(rig.displays).size(), 1u);
    EXPECT_EQ(rig.waits->slept_ms.load(), c.slept_ms);
  }
}

}  // namespace
}  // namespace zepa::vdd

namespace zepa::vdd {
namespace {

// The modes go in unsorted and come out by size, then by rate. 1920x1080 at 60 Hz is there with 32
// and with 16 bits, and since depth is not printed it reads 60/60/144.
TEST(VddProbe, ListsTheScreensAndTheVirtualOnesModes) {
  // A rate that occurs twice is listed twice.
  Rig rig({real("\\\\.\\DISPLAY1", 0, 0)}, {.version = 7, .modes = {{1920, 1080, 144}, {1280, 720, 60},
                                                                     {1920, 1080, 60}, {1920, 1080, 60, 16}}},
          false);
  probe(rig.ports(), 1920, 1080, 2);
  // The part of the DISPLAY1 entry that is the same in all three listings; position and size
  // follow in each. The raw string shows backslashes doubled, as the probe prints them.
  const std::string one = R"(("\\\\.\\DISPLAY1", "MONITOR\\REAL\\\\\\.\\DISPLAY1", )";
  EXPECT_EQ(rig.lines,
            (std::vector<std::string>{
                "Parsec Virtual Display Adapter found (version 7)\n",
                "screens before: [" + one + "(0, 0), (1920, 1080))]\n",
                "[display] virtual screen \\\\.\\DISPLAY9 at 1920x1080 @ 60 Hz is now the main screen\n",
                "@vscreen w=1920 h=1080 hz=60\n",
                "screens with the virtual one: [" + one +
                    R"((1920, 0), (1920, 1080)), ("\\\\.\\DISPLAY9", "MONITOR\\PSCCDD0\\{virtual}", (0, 0), (1920, 1080))])" +
                    "\n",
                "virtual screen modes:\n  1280x720 @ 60\n  1920x1080 @ 60/60/144\n",
                "[display] virtual screen removed\n",
                "@vscreen off\n",
                "screens after: [" + one + "(0, 0), (1920, 1080))]\n",
            }));
  // In order: one poll, the wait after the layout, the 2 passed to probe as 2000 ms, the removal,
  // and a last second before the final listing.
  EXPECT_EQ(rig.waits->slept_ms.load(), 100 + 800 + 2000 + 500 + 1000);
}

// A missing driver and one that does not answer give the same single line, though create tells
// them apart. When the monitor stays away, the removal inside create prints first, so the reason
// for the failure is the last of five lines.
TEST(VddProbe, SaysWhatWentWrong) {
  Rig absent({real("\\\\.\\DISPLAY1", 0, 0)}, {.installed = false});
  probe(absent.ports(), 2560, 1440, 10);
  EXPECT_EQ(absent.lines, std::vector<std::string>{"Parsec Virtual Display Adapter: not reachable\n"});
  EXPECT_EQ(absent.waits->slept_ms.load(), 0);

  Rig hanging({real("\\\\.\\DISPLAY1", 0, 0)}, {.hang = true});
  probe(hanging.ports(), 2560, 1440, 10);
  EXPECT_EQ(hanging.lines, std::vector<std::string>{"Parsec Virtual Display Adapter: not reachable\n"});

  Rig silent({real("\\\\.\\DISPLAY1", 0, 0)}, {.appear_after = -1});
  probe(silent.ports(), 2560, 1440, 10);
  // An ASSERT, because the next line indexes the fifth entry.
  ASSERT_EQ(silent.lines.size(), 5u);
  EXPECT_EQ(silent.lines[4], "failed: the virtual screen did not appear\n");
}

// Screen B at x -1920 does not trigger a repair as long as some screen sits at the origin. In the
// second list all three share x 100, so the smaller y decides and C becomes primary. Shifting by
// (-100, +20) puts C at the origin and A at (0, 70).
TEST(VddLayout, RepairLeavesAScreenAtTheOriginAlone) {
  const std::vector<Screen> placed = {{"A", "", 0, 0, 1920, 1080}, {"B", "", -1920, 0, 1920, 1080}};
  EXPECT_TRUE(anchored(placed).empty());
  const std::vector<Screen> tie = {{"A", "", 100, 50, 1, 1}, {"B", "", 100, 50, 1, 1}, {"C", "", 100, -20, 1, 1}};
  const std::vector<Move> moves = anchored(tie);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_TRUE(moves[2].primary);
  EXPECT_EQ(std::tie(moves[0].x, moves[0].y), std::make_tuple(0, 70));
}

}  // namespace
}  // namespace zepa::vdd
