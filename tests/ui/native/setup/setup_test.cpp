/*
 * Checks the setup record apart from any drawing or installing: its starting values, the steps
 * planned from it, the changes made by name, and the clock that counts from the window's start.
 * The first tests work on records of their own, while the SharedRecord tests go through the global
 * SETUP, which the fixture fills and empties around each test. SETUP_T0 is global as well, so the
 * tests that set it put it back to 0.
 */
#include "ui/native/setup/setup.hpp"

#include <gtest/gtest.h>

#include <set>

#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::ui::native {
namespace {

using S = StepState;
using Record = Setup;  // inside a test body Setup is gtest's misspelt SetUp

// Builds a record in which exactly the named drivers count as installed; the other options keep
// their defaults.
Record with(std::set<std::string_view> installed) {
  return fresh_setup([&](std::string_view name) { return installed.contains(name); });
}

// A driver starts chosen exactly when it is not installed. The order vigem, vdd, cable matters
// too, since other tests index the drivers by it.
TEST(SetupRecord, StartsWithTheMissingDriversChosenAndTheDesktopShortcut) {
  const Record setup = with({"vdd"});
  ASSERT_EQ(setup.drivers.size(), 3u);
  const std::pair<std::string_view, bool> expected[] = {{"vigem", false}, {"vdd", true}, {"cable", false}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(setup.drivers[i].name, expected[i].first);
    EXPECT_EQ(setup.drivers[i].installed, expected[i].second);
    EXPECT_EQ(setup.drivers[i].chosen, !expected[i].second);
  }
  EXPECT_TRUE(setup.desktop);
  EXPECT_FALSE(setup.autostart);
  EXPECT_EQ(setup.phase, 0);
  EXPECT_TRUE(setup.steps.empty());
  EXPECT_FALSE(setup.installed);
}

// In the fourth row vdd is installed and vigem not chosen, so of the drivers only cable gets a
// step, after files, links and autostart.
TEST(SetupRecord, PlansStepsFromTheOptionsAndTheDriversStillMissing) {
  const struct {
    const char* what;
    bool autostart;
    std::set<std::string_view> installed, unchosen;
    std::vector<std::string> steps;
  } cases[] = {
      {"nothing but the program", false, {}, {"vigem", "vdd", "cable"}, {"files", "links"}},
      {"start with Windows", true, {}, {"vigem", "vdd", "cable"}, {"files", "links", "autostart"}},
      {"every driver missing", false, {}, {}, {"files", "links", "vigem", "vdd", "cable"}},
      {"one installed, one not chosen", true, {"vdd"}, {"vigem"}, {"files", "links", "autostart", "cable"}},
      // Installed drivers have no step even when their flag says chosen.
      {"all installed", false, {"vigem", "vdd", "cable"}, {}, {"files", "links"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    Record setup = with(row.installed);
    setup.autostart = row.autostart;
    for (SetupDriver& driver : setup.drivers) {
      if (row.unchosen.contains(driver.name)) driver.chosen = false;
      // Forces the flag on for installed drivers, so the plan has to look at installed as well as
      // chosen.
      if (driver.installed) driver.chosen = true;
    }
    const std::vector<SetupStep> steps = plan_steps(setup);
    std::vector<std::string> names;
    for (const SetupStep& step : steps) {
      names.push_back(step.name);
      // The plan starts with "files" already Running, so the page shows work under way from its
      // first frame.
      EXPECT_EQ(step.state, step.name == "files" ? S::Running : S::Waiting);
      EXPECT_EQ(step.detail, "");
    }
    EXPECT_EQ(names, row.steps);
  }
}

class SharedRecord : public ::testing::Test {
 protected:
  // Cable installed leaves vigem and vdd chosen, so the fixture has both kinds of driver.
  SharedRecord() { SETUP.record = with({"cable"}); }
  ~SharedRecord() override { SETUP.record.reset(); }
};

TEST_F(SharedRecord, TogglesFlipOptionsAndDriversByName) {
  // Names that match nothing, "mouse" and the empty one, must change nothing, and vdd flipped
  // twice ends as it began.
  for (std::string_view name : {"desktop", "autostart", "vdd", "vdd", "vigem", "mouse", ""}) setup_toggle(name);
  const Record& setup = *SETUP.record;
  EXPECT_FALSE(setup.desktop);
  EXPECT_TRUE(setup.autostart);
  EXPECT_FALSE(setup.drivers[0].chosen);  // vigem
  EXPECT_TRUE(setup.drivers[1].chosen);   // vdd, twice
  EXPECT_FALSE(setup.drivers[2].chosen);  // cable, installed and untouched
  // setup refers into the record, so it must not be used after this reset. A toggle without a
  // record does nothing and does not create one.
  SETUP.record.reset();
  setup_toggle("desktop");
  EXPECT_FALSE(SETUP.record);
}

// Two steps share a name here to show that the search stops at the first. Its old detail is
// replaced even by an empty one, and a name with no step returns false and changes nothing.
TEST_F(SharedRecord, AStepChangeReachesTheFirstStepOfItsNameOnly) {
  SETUP.record->steps = {{"files", S::Running, ""}, {"vigem", S::Running, "old"}, {"vigem", S::Waiting, ""}};
  EXPECT_TRUE(change_step("vigem", S::Done, ""));
  EXPECT_FALSE(change_step("vdd", S::Failed, "no such step"));
  EXPECT_EQ(SETUP.record->steps,
            (std::vector<SetupStep>{{"files", S::Running, ""}, {"vigem", S::Done, ""}, {"vigem", S::Waiting, ""}}));
}

TEST_F(SharedRecord, InitLooksForTheDriversAndStartsTheClockOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "the drivers are found through the native registry stand-in";
#endif
  test::TempDir dir;
  const std::string registry = os::join_path(dir.utf8(), "registry.txt");
  ASSERT_TRUE(os::write_file_atomic(registry, "HKLM\tSYSTEM\\CurrentControlSet\\Services\\ViGEmBus\n"));
  // Must be in place before setup_init, which looks for the drivers. The file holds only the
  // ViGEmBus service, so vigem is found and vdd is not.
  test::EnvGuard guard{"ZEPA_SIM_REGISTRY", registry};
  // Zero means the clock has not started. The first setup_init sets it and the second must leave
  // it, or the animation time would jump back.
  SETUP_T0 = 0;
  SETUP.record->phase = 2;
  setup_init();
  const std::uint64_t started = SETUP_T0;
  EXPECT_NE(started, 0u);
  const Record& setup = *SETUP.record;
  EXPECT_EQ(setup.phase, 0) << "a fresh record replaces the earlier one";
  EXPECT_TRUE(setup.drivers[0].installed);  // vigem
  EXPECT_FALSE(setup.drivers[0].chosen);
  EXPECT_TRUE(setup.drivers[1].chosen);  // vdd, absent
  setup_init();
  EXPECT_EQ(SETUP_T0, started);
  SETUP_T0 = 0;
}

// Times are in nanoseconds: 5.5e9 - 2e9 = 3.5e9, which is 3.5 seconds. An unset start and a time
// before the start both give 0, not a negative or wrapped number.
TEST(SetupClock, CountsSecondsFromTheFirstStart) {
  SETUP_T0 = 0;
  EXPECT_EQ(setup_seconds(5'000'000'000), 0.0);
  SETUP_T0 = 2'000'000'000;
  EXPECT_DOUBLE_EQ(setup_seconds(5'500'000'000), 3.5);
  EXPECT_EQ(setup_seconds(1'000'000'000), 0.0);
  SETUP_T0 = 0;
}

}  // namespace
}  // namespace zepa::ui::native
