// The tray over its native stand-in: the script of shell events and the record of icon calls.
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::tray {
namespace {

using namespace std::chrono_literals;

// The tray starts once per process; every test of the suite shares it.
class TrayStandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp = new test::TempDir;
    guards = {new test::EnvGuard("ZEPA_HOME", temp->utf8()), new test::EnvGuard("ZEPA_SIM_LOG", file("log")),
              new test::EnvGuard("ZEPA_SIM_TRAY", file("events"))};
    testing::internal::CaptureStdout();
    notify("early", "before the tray");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    start(
        [] {
          std::unique_lock lock(mutex);
          ++shows;
          changed.notify_all();
          changed.wait(lock, [] { return !hold; });
        },
        [] {
          std::lock_guard lock(mutex);
          ++quits;
          changed.notify_all();
        });
    EXPECT_TRUE(logged("tray add ZEPA — شغّال"));
  }
  static void TearDownTestSuite() {
    for (test::EnvGuard* guard : guards) delete guard;
    // The tray thread keeps reading its script until the process ends.
  }

  // Each test looks only at what the stand-in records from its start on.
  void SetUp() override { mark = log().size(); }

  static std::string file(const char* name) { return os::join_path(temp->utf8(), name); }
  static std::string log() { return os::read_file(file("log")).value_or(""); }
  static void play(const std::string& event) { std::ofstream(file("events"), std::ios::app) << event << "\n"; }
  static void set_lang(const char* lang) {
    ASSERT_TRUE(os::write_file_atomic(file("settings.txt"), std::string("lang=") + lang + "\n"));
  }
  // True once the record holds `line` exactly once (the stand-in works on its own thread).
  static bool logged(const std::string& line) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      const std::string record = log().substr(mark);
      std::size_t count = 0;
      for (std::size_t at = record.find(line + "\n"); at != std::string::npos; at = record.find(line + "\n", at + 1)) {
        ++count;
      }
      if (count > 0) return count == 1;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  static bool counted(const int& counter, int value) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return counter == value; });
  }

  static inline test::TempDir* temp;
  static inline std::vector<test::EnvGuard*> guards;
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline int shows = 0, quits = 0;
  static inline bool hold = false;
  static inline std::size_t mark = 0;
};

TEST_F(TrayStandIn, MenuAndTooltipFollowTheLanguageAndExplorerRestartsAddTheIconAgain) {
  play("menu 0");
  EXPECT_TRUE(logged("tray menu افتح ZEPA | خروج من ZEPA"));
  set_lang("en");
  play("taskbar");
  EXPECT_TRUE(logged("tray add ZEPA — running"));
  play("menu 0");
  EXPECT_TRUE(logged("tray menu Open ZEPA | Quit ZEPA"));
  set_lang("ar");
  std::lock_guard lock(mutex);
  EXPECT_EQ(shows + quits, 0);  // a dismissed menu does nothing
}

TEST_F(TrayStandIn, ClicksAndTheOpenItemShowAndTheQuitItemQuits) {
  const int before = shows;
  for (const char* event : {"click", "double", "balloon", "menu 1"}) play(event);
  EXPECT_TRUE(counted(shows, before + 4));
  play("menu 2");
  EXPECT_TRUE(counted(quits, 1));
  EXPECT_EQ(shows, before + 4);
}

TEST_F(TrayStandIn, OnlyTheLatestNoticeIsShownAndLongOnesAreCut) {
  {
    std::lock_guard lock(mutex);
    hold = true;
  }
  const int before = shows;
  play("click");  // the tray thread is busy in the show callback meanwhile
  ASSERT_TRUE(counted(shows, before + 1));
  testing::internal::CaptureStdout();
  notify("Join", "first");
  notify("Join", "second");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tray] notification: Join: first\n[tray] notification: Join: second\n");
  {
    std::lock_guard lock(mutex);
    hold = false;
  }
  changed.notify_all();
  EXPECT_TRUE(logged("tray change Join | second"));
  EXPECT_EQ(log().find("first", mark), std::string::npos);

  testing::internal::CaptureStdout();
  notify(std::string(70, 'T'), std::string(300, 'x'));
  (void)testing::internal::GetCapturedStdout();
  EXPECT_TRUE(logged("tray change " + std::string(63, 'T') + " | " + std::string(255, 'x')));
}

TEST_F(TrayStandIn, RemoveDeletesOnceAndLaterNoticesOnlyPrint) {
  remove();
  remove();
  EXPECT_EQ(HWND_RAW.load(), 0);
  testing::internal::CaptureStdout();
  notify("Update", "ready");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[tray] notification: Update: ready\n");
  play("menu 0");  // once the tray thread has played this, it has seen the notice too
  EXPECT_TRUE(logged("tray menu افتح ZEPA | خروج من ZEPA"));
  EXPECT_TRUE(logged("tray delete"));
  EXPECT_EQ(log().find("tray change Update", mark), std::string::npos);
}

}  // namespace
}  // namespace zepa::tray
