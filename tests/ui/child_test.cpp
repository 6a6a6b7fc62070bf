#include "ui/child/child.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

// The child: this test program again, running the hidden test below. It reports a PIN (under a
// name that is not UTF-8, as a system's computer name can be), echoes
// each line of its standard input as a target, turns "err X" into an error line, ends on
// "quit", and reports "eof" when its standard input ends.
const std::vector<std::string> STAND_IN = {"--gtest_also_run_disabled_tests", "--gtest_brief=1",
                                           "--gtest_filter=DISABLED_ChildStandIn.Talks"};

TEST(DISABLED_ChildStandIn, Talks) {
  std::cout << "[host] not a status line\n@host name=Rig\xff ip=10.0.0.1 pin=123456" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") {
      std::cout << "@guest token=1 ip=10.0.0.2 kbm=1 name=G" << std::endl;
      std::_Exit(0);
    }
    if (line.starts_with("err ")) {
      std::cerr << "ZEPA: " << line.substr(4) << std::endl;
      std::cerr << "not an error line" << std::endl;
    }
    std::cout << "@target state=" << line << std::endl;
  }
  std::cout << "@target state=eof" << std::endl;
  std::_Exit(0);
}

// Polls the state until `test` holds; the child takes its time to start, under Wine more so.
bool eventually(const StatePtr& state, const std::function<bool(const State&)>& test) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (test(state->state)) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

StatePtr fresh_state() {
  auto state = std::make_shared<SharedState>();
  state->state.job = make_job();
  return state;
}

TEST(Children, HostLinesErrorsCommandsAndAStop) {
  const StatePtr state = fresh_state();
  ASSERT_TRUE(spawn_child(state, Role::Host, STAND_IN));
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.pin == "123456"; }));
  host_command(state, "err no screen");
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.target == "err"; }));
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.error == "no screen"; }));
  const std::uint64_t generation = state->state.host.generation;

  stop_child(state, Role::Host);
  {
    std::lock_guard lock(state->mutex);
    const State& s = state->state;
    EXPECT_EQ(s.host.generation, generation + 1);
    EXPECT_FALSE(s.host.running);
    EXPECT_TRUE(s.host.pin.empty() && s.host.error.empty() && s.host.target.empty());
    EXPECT_FALSE(s.host_child || s.host_stdin);
  }
  host_command(state, "dropped");  // no standard input: nothing, at once
  stop_child(state, Role::Host);
  std::lock_guard lock(state->mutex);
  EXPECT_EQ(state->state.host.generation, generation + 2);
}

TEST(Children, AnEndedHostKeepsWhatItReported) {
  const StatePtr state = fresh_state();
  ASSERT_TRUE(spawn_child(state, Role::Host, STAND_IN));
  host_command(state, "err gone");
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.error == "gone"; }));
  host_command(state, "quit");
  EXPECT_TRUE(eventually(state, [](const State& s) { return !s.host.running && !s.host_child; }));
  std::lock_guard lock(state->mutex);
  const HostState& host = state->state.host;
  EXPECT_EQ(host.client, "");
  EXPECT_EQ(host.pin, "123456");
  EXPECT_EQ(host.error, "gone");
  ASSERT_EQ(host.guests.size(), 1u);
  EXPECT_TRUE(state->state.host_stdin);  // only a stop clears it
}

// A replaced child's standard input closes; the line it then writes must not reach the new one.
TEST(Children, LinesOfAReplacedChildChangeNothing) {
  const StatePtr state = fresh_state();
  ASSERT_TRUE(spawn_child(state, Role::Host, STAND_IN));
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.pin == "123456"; }));
  ASSERT_TRUE(spawn_child(state, Role::Host, STAND_IN));
  EXPECT_TRUE(eventually(state, [](const State& s) { return s.host.pin == "123456"; }));
  // The first child has seen its end of input and written "eof" by now, or soon will.
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->state.host.target, "");
    EXPECT_TRUE(state->state.host.running);
  }
  stop_child(state, Role::Host);
}

TEST(Children, APlayerShowsItsTargetAndAnInviteAsAGlobe) {
  const StatePtr state = fresh_state();
  const char* invite = "ZEPA-000G-40R4-0M30-E209-185G-R38E-1W";
  for (const auto& [second, shown] : {std::pair{"192.168.1.20:47810", "192.168.1.20:47810"},
                                      std::pair{invite, "\xF0\x9F\x8C\x90"}}) {
    SCOPED_TRACE(second);
    std::vector<std::string> args = STAND_IN;
    args.insert(args.begin() + 1, second);  // the child's test framework skips a stray word
    ASSERT_TRUE(spawn_child(state, Role::Player, args));
    {
      std::lock_guard lock(state->mutex);
      EXPECT_EQ(state->state.play.target, shown);
      EXPECT_TRUE(state->state.play.running);
    }
    stop_child(state, Role::Player);
  }
}

TEST(Children, OneStartAtATimePerRole) {
  const StatePtr state = fresh_state();
  std::vector<std::thread> starts;
  std::atomic<int> started = 0;
  for (int i = 0; i < 8; ++i) {
    starts.emplace_back([&] { started += start_unless_running(state, Role::Host, STAND_IN) ? 1 : 0; });
  }
  for (std::thread& start : starts) start.join();
  EXPECT_EQ(started, 1);
  {
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->state.host.generation, 1u);
  }
  EXPECT_FALSE(restart(state, Role::Player, STAND_IN, When::OnlyIfRunning));
  stop_child(state, Role::Host);
}

}  // namespace
}  // namespace zepa::ui
