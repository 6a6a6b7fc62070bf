/*
 * Plays through play_game from the lookup of a game to the moment its share is given back, and
 * tests game_window, which picks the window to stream, on its own. The log order is the contract:
 * placeholder share, wait for a guest, launch, window share, and at the end the share from the
 * settings. Guests and windows change only in the on_sleep hook, so a change takes effect at the
 * next pass of the loop. The times in the expected lines are sums of the loop's own sleeps.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "ui/cloud/fake_services.hpp"
#include "ui/cloud/game_start.hpp"

namespace zepa::ui {
namespace {

using test::FakeServices;
using namespace std::chrono_literals;

games::Game hero() {
  games::Game game;
  game.id = "steam:1";
  game.name = "Hero";
  // Has no trailing backslash, unlike the folders of the windows, so the match has to respect the
  // directory boundary.
  game.dir = "C:\\Games\\Hero";
  game.src = "steam";
  return game;
}

// The path is folder and exe simply joined, so a folder passed here must end in a backslash.
apps::AppWindow window(std::int64_t hwnd, const char* exe, std::int32_t width, std::int32_t height,
                       const char* folder = "C:\\Games\\Hero\\") {
  apps::AppWindow made;
  made.hwnd = hwnd;
  made.exe = exe;
  made.path = std::string(folder) + exe;
  made.title = exe;
  made.width = width;
  made.height = height;
  return made;
}

// Replaces the whole list under the state's lock. The order of the tokens is kept, and kicks
// follow it.
void set_guests(const StatePtr& state, std::vector<std::string> tokens) {
  std::lock_guard lock(state->mutex);
  state->state.host.guests.clear();
  for (auto& token : tokens) state->state.host.guests.push_back(GuestInfo{std::move(token), "127.0.0.2", "g"});
}

TEST(GameWindow, LargestUnminimisedWindowInsideTheGameFolderLaterOnTie) {
  // Larger than the other windows in its rows, so it would win if the minimised flag were ignored.
  auto minimised = window(4, "hero.exe", 4000, 4000);
  minimised.minimised = true;
  struct Case {
    const char* name;
    std::vector<apps::AppWindow> windows;
    std::int64_t chosen;  // 0: none
  };
  // Heroes begins with the same letters as Hero, so a bare prefix match would wrongly accept it.
  // The tie is 600 x 400 = 400 x 600 = 240,000, and the later window wins. 70000 x 70000 =
  // 4,900,000,000 is beyond 32 bits, so the area needs a wider type.
  const Case cases[] = {
      {"none", {}, 0},
      {"outside the folder", {window(1, "hero.exe", 800, 600, "C:\\Games\\Heroes\\")}, 0},
      {"minimised never", {minimised}, 0},
      {"largest", {window(1, "a.exe", 300, 200), window(2, "b.exe", 1920, 1080), minimised}, 2},
      {"later on a tie", {window(1, "a.exe", 600, 400), window(2, "b.exe", 400, 600)}, 2},
      {"area past 32 bits", {window(1, "a.exe", 70000, 70000), window(2, "b.exe", 1, 1)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = game_window(hero(), c.windows);
    // 0 can mean "none" because no window in the table has that handle.
    EXPECT_EQ(chosen ? chosen->hwnd : 0, c.chosen);
  }
}

class GameStart : public ::testing::Test {
 protected:
  GameStart() {
    // share_exe is what play_game returns to, hence the "host share 0 notes.exe" that closes the
    // expected logs.
    std::ofstream(home_.path() / "settings.txt") << "share_exe=notes.exe\n";
    services.game = hero();
  }
  // sleeps_left stays at -1, so the fake clock never stops the loop. A test must let play_game end
  // by itself, through guests leaving, a closed window, the time limit or a failed launch.
  std::vector<std::string> run() {
    play_game(state, "steam:1", services);
    return services.log();
  }

  zepa::test::TempDir home_;
  zepa::test::EnvGuard env_{"ZEPA_HOME", home_.utf8()};
  StatePtr state = std::make_shared<SharedState>();
  FakeServices services;
};

TEST_F(GameStart, SplashThenLargerMainWindowThenTheLastGuestLeaves) {
  set_guests(state, {"11"});
  services.window_list = {window(1, "launcher.exe", 300, 200)};
  // After the launch at 0.8 s the passes come every 0.7 s: 1.5, 2.2, 2.9, 3.6 and so on. The main
  // window that appears from 3 s on is therefore shared at 3.6 s, and the empty guest list is
  // noticed at 5.0 s. With nobody left, no kick is sent.
  services.on_sleep = [this](std::chrono::milliseconds t) {
    if (t >= 3s) services.window_list = {window(1, "launcher.exe", 300, 200), window(2, "hero.exe", 1920, 1080)};
    if (t >= 5s) set_guests(state, {});
  };
  EXPECT_EQ(run(), (std::vector<std::string>{
                       "0.0 out [games] starting Hero",
                       "0.0 host share 0 waiting-for-game.zepa",
                       "0.8 launch steam:1",
                       "1.5 host share 1 launcher.exe",
                       "1.5 front 1",
                       "1.5 out [games] streaming Hero (launcher.exe)",
                       "3.6 host share 2 hero.exe",
                       "3.6 front 2",
                       "3.6 out [games] streaming Hero (hero.exe)",
                       "5.0 host share 0 notes.exe",
                   }));
}

TEST_F(GameStart, MinimisedWindowCountsAsClosedAfterTwentySecondsAndEveryGuestIsKicked) {
  set_guests(state, {"22", "11"});
  services.window_list = {window(1, "hero.exe", 800, 600)};
  services.on_sleep = [this](std::chrono::milliseconds t) {
    if (t >= 3s) services.window_list[0].minimised = true;
  };
  // The window is first missed at 3.6 s. At 23.2 s it has been gone for 19.6 s, at 23.9 s for 20.3
  // s, so only the latter pass closes the game. Guests are kicked in list order before the share
  // is restored.
  EXPECT_EQ(run(), (std::vector<std::string>{
                       "0.0 out [games] starting Hero",
                       "0.0 host share 0 waiting-for-game.zepa",
                       "0.8 launch steam:1",
                       "1.5 host share 1 hero.exe",
                       "1.5 front 1",
                       "1.5 out [games] streaming Hero (hero.exe)",
                       "23.9 out [games] Hero closed",
                       "23.9 host kick 22",
                       "23.9 host kick 11",
                       "23.9 host share 0 notes.exe",
                   }));
}

TEST_F(GameStart, WindowBackWithinTwentySecondsKeepsSharingWithoutANewLine) {
  set_guests(state, {"11"});
  services.window_list = {window(1, "hero.exe", 800, 600)};
  services.on_sleep = [this](std::chrono::milliseconds t) {
    // Missing from the pass at 3.6 s until the one at 20.4 s, which is 16.8 s and under the limit.
    // The same handle comes back, so neither the share nor the streaming line is repeated.
    services.window_list[0].minimised = t >= 3s && t < 20s;
    if (t >= 40s) set_guests(state, {});
  };
  const auto log = run();
  // Six opening lines and the restore. It has to be an ASSERT because the indexes below would run
  // past a shorter log.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[5], "1.5 out [games] streaming Hero (hero.exe)");
  EXPECT_EQ(log[6], "40.0 host share 0 notes.exe");
}

TEST_F(GameStart, NoWindowWithinThreeHundredSeconds) {
  set_guests(state, {"11"});
  // 301.1 s is the first 0.7 s step more than 300 s after the launch at 0.8 s. The guest is not
  // kicked here; only the share goes back.
  EXPECT_EQ(run(), (std::vector<std::string>{
                       "0.0 out [games] starting Hero",
                       "0.0 host share 0 waiting-for-game.zepa",
                       "0.8 launch steam:1",
                       "301.1 err [games] Hero did not open a window",
                       "301.1 host share 0 notes.exe",
                   }));
}

TEST_F(GameStart, GuestWaitEndsAtTheFirstGuestOrAfterFortyPasses) {
  struct Case {
    const char* name;
    // Set both or neither: the hook tests only guest_from before it reads both.
    std::optional<std::chrono::milliseconds> guest_from, guest_until;
    std::vector<std::string> tail;  // after the two opening lines
  };
  // Forty passes of 0.5 s make 20 s, and 0.8 s later the game is launched even without a guest. In
  // the second row the guest is seen at 3.0 s and gone again by 3.8 s. The launch still happens,
  // and the first pass after it restores the share.
  const Case cases[] = {
      {"no guest: the game starts anyway and the first pass restores", std::nullopt, std::nullopt,
       {"20.8 launch steam:1", "21.5 host share 0 notes.exe"}},
      {"a guest after 3 s", 3s, 3700ms, {"3.8 launch steam:1", "4.5 host share 0 notes.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices fresh;
    fresh.game = hero();
    fresh.on_sleep = [&](std::chrono::milliseconds t) {
      set_guests(state, c.guest_from && t >= *c.guest_from && t < *c.guest_until ? std::vector<std::string>{"11"}
                                                                                   : std::vector<std::string>{});
    };
    play_game(state, "steam:1", fresh);
    auto log = fresh.log();
    // Guards begin() + 2, which would be undefined on a shorter log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()), c.tail);
  }
}

TEST_F(GameStart, LaunchFailureIsShownAndRestoresAndAMissingGameDoesNothing) {
  set_guests(state, {"11"});
  services.launch_result = fail("no such program");
  EXPECT_EQ(run(), (std::vector<std::string>{
                       "0.0 out [games] starting Hero",
                       "0.0 host share 0 waiting-for-game.zepa",
                       "0.8 launch steam:1",
                       "0.8 err [games] no such program",
                       "0.8 host share 0 notes.exe",
                   }));
  // Besides the printed line, the text is stored in the state. The share is restored at once,
  // without waiting for a window.
  EXPECT_EQ(state->state.host.error, "no such program");

  // This fake has no game, so the lookup fails before the host is touched: no placeholder share
  // and nothing to restore. The id in the message is the one passed in.
  FakeServices none;
  play_game(state, "steam:9", none);
  EXPECT_EQ(none.log(), std::vector<std::string>{"0.0 err [games] steam:9 is not installed on this PC"});
}

}  // namespace
}  // namespace zepa::ui
