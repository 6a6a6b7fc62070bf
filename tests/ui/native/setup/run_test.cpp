/*
 * Drives the install run against fakes and checks the steps, pauses and settings it leaves behind.
 * Each fixture test prepares the shared SETUP record, hands start_run a set of fake services,
 * joins the returned thread and then compares what the fakes recorded. The fake sleep is the
 * engine: it moves the clock, snapshots the steps and appends the next scripted piece to the
 * progress file, while the fake elevation waits until the script is used up. The last two tests
 * use real services and a real child process, steered through environment variables.
 */
#include "ui/native/setup/run.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "drivers/drivers.hpp"
#include "install/install.hpp"
#include "os/env.hpp"
#include "os/registry.hpp"
#include "os/file.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "ui/native/setup/setup.hpp"

namespace zepa::ui::native {
namespace {

using namespace std::chrono_literals;
using S = StepState;

// No file has to exist here: the fake install returns this path, and the tests check that the same
// text reaches the login entry, the elevation and the record.
constexpr std::string_view PROGRAM = "C:\\Users\\Ana\\AppData\\Local\\Programs\\ZEPA\\zepa.exe";

// Copies the steps under SETUP.mutex, so a change made under the same mutex cannot tear the
// snapshot. The fakes call this inside elevate and sleep, so the run must not hold that mutex
// while it calls them.
std::vector<SetupStep> steps_now() {
  std::lock_guard lock(SETUP.mutex);
  return SETUP.record ? SETUP.record->steps : std::vector<SetupStep>{};
}

// The run's outside world: a fake clock moved by its waits, an installer that answers as told,
// and an elevated run that appends the real progress file one piece per poll.
class InstallRun : public ::testing::Test {
 protected:
  // The members are built before this body runs, so ZEPA_HOME already points at the temporary
  // directory when the language is saved. No test here fills present_, so this record starts with
  // all three drivers missing and therefore chosen.
  InstallRun() {
    SETUP.record = fresh_setup([this](std::string_view name) { return present_.contains(std::string(name)); });
    set_language("en");
  }
  // SETUP outlives the fixture, so a record left here would leak into the next test.
  ~InstallRun() override { SETUP.record.reset(); }

  // ASSERT needs a function that returns void, so the constructor calls this helper rather than
  // asserting itself. Loading before saving keeps the other settings.
  void set_language(std::string_view lang) {
    settings::Settings settings = settings::Settings::load();
    ASSERT_TRUE(settings.set("lang", lang));
    settings.save();
  }
  // These are flips, not selections: naming a driver that starts out chosen drops it, and naming
  // "desktop" turns the shortcut off.
  void choose(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) setup_toggle(name);
  }

  // The fakes capture this, so the run's thread must be joined before the fixture is destroyed.
  // Where one needs both locks it takes mutex_ first and SETUP.mutex second; the reverse order
  // elsewhere could deadlock.
  RunServices services() {
    RunServices services;
    services.progress_file = progress_;
    services.install = [this](bool desktop) -> Result<std::string> {
      std::lock_guard lock(mutex_);
      desktop_asked_.push_back(desktop);
      if (copy_error_) return fail(*copy_error_);
      return std::string(PROGRAM);
    };
    services.start_at_login = [this](const std::string& program) {
      std::lock_guard lock(mutex_);
      login_for_.push_back(program);
    };
    services.elevate = [this](const std::string& program, const std::vector<std::string>& drivers,
                              const std::string& progress) -> Status {
      {
        std::unique_lock lock(mutex_);
        elevated_.push_back({program, progress});
        elevated_drivers_ = drivers;
        // mutex_ is still held, so sleep cannot have appended a piece yet and the snapshot shows
        // the steps before any progress was written.
        at_elevation_ = steps_now();
        if (declined_) return fail("Windows permission was not given");
        // Waiting releases mutex_, which sleep needs to write the next piece, so a scripted
        // elevation has to run on a different thread from the polling. With no pieces, 0 == 0
        // holds and the wait ends at once.
        script_done_.wait(lock, [this] { return next_piece_ == pieces_.size(); });
      }
      if (crashes_) throw std::runtime_error("the elevation thread ends abnormally");
      return {};
    };
    services.sleep = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      clock_ += wait;
      sleeps_.push_back(wait);
      // The elevated copy writes nothing before it has started.
      if (wait != PROGRESS_POLL || elevated_.empty()) return std::this_thread::yield();
      // The snapshot comes before the append, so polls_[0] shows no piece and polls_[i] shows the
      // effect of pieces 0 to i - 1.
      polls_.push_back(steps_now());
      if (next_piece_ < pieces_.size()) {
        // The temporary stream closes at the end of this statement, so the piece has left its
        // buffer before the run reads again. Binary mode keeps "\n" a single byte on Windows.
        std::ofstream(progress_, std::ios::app | std::ios::binary) << pieces_[next_piece_++];
        if (next_piece_ == pieces_.size()) script_done_.notify_all();
      }
    };
    services.refresh = [this] {
      std::lock_guard lock(mutex_);
      ++refreshes_;
      std::lock_guard record(SETUP.mutex);
      // Keeps the clock at the first refresh that sees phase 2; later refreshes do not move it.
      if (SETUP.record && SETUP.record->phase == 2 && !finished_at_) finished_at_ = clock_;
    };
    return services;
  }

  // Runs one install to its end. After the join no other thread changes the record, so the phase
  // is read without the lock; it must be 2 after failures as well as successes.
  void run() {
    std::optional<std::thread> thread = start_run(services());
    ASSERT_TRUE(thread);
    thread->join();
    ASSERT_EQ(SETUP.record->phase, 2);
  }

  // Declaration order matters: guard_ and progress_ are built from home_, and guard_ is destroyed
  // before the directory it points to.
  test::TempDir home_;
  test::EnvGuard guard_{"ZEPA_HOME", home_.utf8()};
  std::set<std::string> present_;
  std::string progress_ = os::join_path(home_.utf8(), "zepa-drivers-77.txt");

  // Guards the script position and the recordings below while a run is going. The tests read them
  // after joining the thread, without the lock.
  std::mutex mutex_;
  std::condition_variable script_done_;
  std::vector<std::string> pieces_;
  std::size_t next_piece_ = 0;
  // A declined elevation returns its error before waiting for the script; a crashing one passes
  // the wait and then throws.
  bool declined_ = false, crashes_ = false;
  std::optional<std::string> copy_error_;

  std::vector<bool> desktop_asked_;
  std::vector<std::string> login_for_;
  std::vector<std::pair<std::string, std::string>> elevated_;
  std::vector<std::string> elevated_drivers_;
  std::vector<SetupStep> at_elevation_;
  std::vector<std::vector<SetupStep>> polls_;  // the steps at each wait once the elevated run began
  std::vector<std::chrono::milliseconds> sleeps_;
  std::chrono::milliseconds clock_{0};
  std::optional<std::chrono::milliseconds> finished_at_;
  int refreshes_ = 0;
};

// The four toggles switch off everything that starts switched on, which leaves the two steps no
// option can remove. The pauses add up to 400 + 350 + 500 = 1250 ms, and phase 2 may not be
// announced before that.
TEST_F(InstallRun, TheProgramAloneCopiesLinksAndFinishesAfterTheFixedPauses) {
  choose({"vigem", "vdd", "cable", "desktop"});
  run();
  EXPECT_EQ(SETUP.record->steps, (std::vector<SetupStep>{{"files", S::Done, ""}, {"links", S::Done, ""}}));
  EXPECT_EQ(desktop_asked_, std::vector<bool>{false});
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::milliseconds>{400ms, 350ms, 500ms}));
  ASSERT_TRUE(finished_at_);
  EXPECT_GE(*finished_at_, 1250ms);
  EXPECT_EQ(SETUP.record->installed, std::string(PROGRAM));
  EXPECT_TRUE(elevated_.empty());
  EXPECT_TRUE(login_for_.empty());
  EXPECT_EQ(settings::Settings::load().get("run_at_login"), "0");
}

// Only autostart is switched on and the drivers off, so the desktop shortcut keeps its default and
// install is asked for it with true.
TEST_F(InstallRun, StartWithWindowsSavesTheSettingAndWritesTheValue) {
  choose({"autostart", "vigem", "vdd", "cable"});
  run();
  EXPECT_EQ(SETUP.record->steps,
            (std::vector<SetupStep>{{"files", S::Done, ""}, {"links", S::Done, ""}, {"autostart", S::Done, ""}}));
  EXPECT_EQ(desktop_asked_, std::vector<bool>{true});
  EXPECT_EQ(login_for_, std::vector<std::string>{std::string(PROGRAM)});
  EXPECT_EQ(settings::Settings::load().get("run_at_login"), "1");
}

// The pieces cut lines in the middle ("vigem ins" + "tall") and pack two lines into one, so the
// reader has to act on complete lines and not on whatever one read returns.
TEST_F(InstallRun, FollowsTheElevatedRunLineByLineAsItIsWritten) {
  pieces_ = {"cable done\n",
             "vigem download\n",
             "vigem verify\nvigem ins",
             "tall\n",
             "vigem fail installer exi",
             "t code 1603\n",
             "mouse done\nvdd sideways\n",
             "vdd download\n"};
  // The details keep the language the run began with.
  RunServices fakes = services();
  // The wrapper changes the saved language in the middle of the run, after start_run was called.
  // The English details expected below hold only if the language is not looked up again for each
  // step.
  auto install = fakes.install;
  fakes.install = [this, install](bool desktop) {
    set_language("ar");
    return install(desktop);
  };
  std::optional<std::thread> thread = start_run(std::move(fakes));
  ASSERT_TRUE(thread);
  thread->join();

  // One elevation covers all three drivers, so the permission is asked for once.
  ASSERT_EQ(elevated_.size(), 1u);
  EXPECT_EQ(elevated_[0], std::make_pair(std::string(PROGRAM), progress_));
  EXPECT_EQ(elevated_drivers_, (std::vector<std::string>{"vigem", "vdd", "cable"}));
  EXPECT_EQ(at_elevation_[2], (SetupStep{"vigem", S::Running, "Waiting for Windows' permission…"}));
  EXPECT_EQ(at_elevation_[3].state, S::Waiting);

  // Each poll's effect shows at the next wait: the cut "fail" line is held back until whole.
  ASSERT_GE(polls_.size(), pieces_.size());
  // vigem at polls 0 to 6: nothing written, then "cable done" which is not its line, then
  // download, verify, install. At poll 5 the file ends in "vigem fail installer exi", so the
  // detail stays; poll 6 has the rest and its newline.
  const std::string_view vigem_details[] = {
      "Waiting for Windows' permission…", "Waiting for Windows' permission…", "Downloading from its official site…",
      "Checking it's the genuine file…",  "Installing… (Windows may ask you)", "Installing… (Windows may ask you)",
      "installer exit code 1603"};
  for (std::size_t i = 0; i < std::size(vigem_details); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(polls_[i][2].detail, vigem_details[i]);
  }
  EXPECT_EQ(polls_[7][3], (SetupStep{"vdd", S::Waiting, ""})) << "unknown names and stages change nothing";

  // vdd's last line was "vdd download", so it was still under way when the elevated run ended and
  // becomes Failed. The failures of single drivers leave the program installed.
  EXPECT_EQ(SETUP.record->steps, (std::vector<SetupStep>{{"files", S::Done, ""},
                                                         {"links", S::Done, ""},
                                                         {"vigem", S::Failed, "installer exit code 1603"},
                                                         {"vdd", S::Failed, "Did not finish"},
                                                         {"cable", S::Done, ""}}));
  EXPECT_EQ(os::file_kind(progress_), os::FileKind::Missing);
  EXPECT_EQ(SETUP.record->installed, std::string(PROGRAM));
  EXPECT_EQ(sleeps_.back(), 500ms);
}

// An elevation that returns an error and one that throws must end alike. Each row builds a new
// record with vdd installed, so vigem is step 2 and only vigem and cable are left to fail.
TEST_F(InstallRun, WithoutPermissionEveryDriverFailsAndTheProgramStaysInstalled) {
  const struct {
    const char* what;
    bool declined, crashes;
  } cases[] = {{"declined", true, false}, {"ended abnormally", false, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    SETUP.record = fresh_setup([](std::string_view name) { return name == "vdd"; });
    set_language("ar");
    declined_ = row.declined;
    crashes_ = row.crashes;
    // A file left by an earlier run in this process says nothing about this one.
    std::ofstream(progress_, std::ios::binary) << "vigem done\ncable done\n";
    run();
    EXPECT_EQ(at_elevation_[2], (SetupStep{"vigem", S::Running, "بانتظار إذن ويندوز…"}));
    // The detail is the Arabic wording, not the English text the fake returned, so it comes from
    // the run's language. Had the leftover file been read, both drivers would be Done.
    EXPECT_EQ(SETUP.record->steps, (std::vector<SetupStep>{{"files", S::Done, ""},
                                                           {"links", S::Done, ""},
                                                           {"vigem", S::Failed, "ما انعطى إذن ويندوز"},
                                                           {"cable", S::Failed, "ما انعطى إذن ويندوز"}}));
    EXPECT_EQ(os::file_kind(progress_), os::FileKind::Missing);
    EXPECT_EQ(SETUP.record->installed, std::string(PROGRAM));
  }
}

// A failed copy ends the run after its first pause: the later steps stay Waiting, nothing is
// elevated, and run_at_login stays "0" although autostart was chosen.
TEST_F(InstallRun, ACopyFailureFailsOnlyTheCopyAndLeavesNoProgram) {
  choose({"autostart"});
  copy_error_ = "cannot copy ZEPA: There is not enough space on the disk. (112)";
  run();
  EXPECT_EQ(SETUP.record->steps, (std::vector<SetupStep>{{"files", S::Failed, *copy_error_},
                                                         {"links", S::Waiting, ""},
                                                         {"autostart", S::Waiting, ""},
                                                         {"vigem", S::Waiting, ""},
                                                         {"vdd", S::Waiting, ""},
                                                         {"cable", S::Waiting, ""}}));
  EXPECT_FALSE(SETUP.record->installed);
  EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>{400ms});
  EXPECT_TRUE(elevated_.empty());
  EXPECT_TRUE(login_for_.empty());
  EXPECT_EQ(settings::Settings::load().get("run_at_login"), "0");
}

// start_run must claim the record before it returns, because the second call may come before the
// new thread has done anything. Were a thread returned there, destroying it unjoined would
// terminate the test program.
TEST_F(InstallRun, OnlyTheFirstPressStartsARun) {
  choose({"vigem", "vdd", "cable"});
  std::optional<std::thread> first = start_run(services());
  ASSERT_TRUE(first);
  EXPECT_FALSE(start_run(services())) << "a second press while installing";
  first->join();
  EXPECT_FALSE(start_run(services())) << "a press on the result page";
  EXPECT_EQ(desktop_asked_.size(), 1u);
  SETUP.record.reset();
  EXPECT_FALSE(start_run(services())) << "no record";
}

// Goes through the real service with ZEPA_SIM_REGISTRY naming an empty file, which must exist and
// be set before the write. The value carries quotes even though this path has no spaces; with them
// a path that does have spaces stays one argument.
TEST(RealRun, StartAtLoginWritesTheQuotedProgramThroughReg) {
  test::TempDir dir;
  const std::string registry = os::join_path(dir.utf8(), "registry.txt");
  ASSERT_TRUE(os::write_file_atomic(registry, ""));
  test::EnvGuard guard{"ZEPA_SIM_REGISTRY", registry};
  const RunServices services = real_run_services();
  services.start_at_login(std::string(PROGRAM));
  EXPECT_EQ(os::reg_str(os::RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "ZEPA"),
            "\"" + std::string(PROGRAM) + "\"");
  EXPECT_EQ(services.progress_file, drivers::progress_file());
  // Under Wine that was the prefix's own registry: leave it as found.
  install::reg(std::vector<std::string>{"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                                        "ZEPA", "/f"});
  EXPECT_FALSE(os::reg_str(os::RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "ZEPA"));
}

// Starts a real child process, so both variables are set before the first call for the child to
// inherit. The child's record file is the only evidence of what it was given.
TEST(OpenInstalled, StartsTheInstalledCopyAsTheOneTakingOver) {
  test::TempDir dir;
  const std::string record = os::join_path(dir.utf8(), "record.txt"), script = os::join_path(dir.utf8(), "script.txt");
  ASSERT_TRUE(os::write_file_atomic(script, "exit 0\n"));
  test::EnvGuard recorded{"ZEPA_FAKE_TUNNEL_RECORD", record}, scripted{"ZEPA_FAKE_TUNNEL_SCRIPT", script};
  SETUP.record = fresh_setup([](std::string_view) { return false; });
  open_installed();  // nothing installed yet: nothing to start
  SETUP.record->installed = ZEPA_FAKE_TUNNEL;
  open_installed();
  std::string seen;
  // Waits up to 200 x 50 ms = 10 s and stops as soon as the line appears. The file may not exist
  // on the first tries, which counts as empty text.
  for (int tries = 0; tries < 200 && seen.find("handover 1\n") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(50ms);  // a real process start: no clock to step
    seen = os::read_file(record).value_or("");
  }
  EXPECT_NE(seen.find("handover 1\n"), std::string::npos) << seen;
  // The first and the last "pid " at the same place mean there is no second one, so the earlier
  // call without an installed path started nothing either.
  EXPECT_EQ(seen.find("pid "), seen.rfind("pid ")) << "one copy started";
  EXPECT_FALSE(os::get_env("ZEPA_HANDOVER")) << "the mark is the child's alone";
  SETUP.record.reset();
}

}  // namespace
}  // namespace zepa::ui::native
