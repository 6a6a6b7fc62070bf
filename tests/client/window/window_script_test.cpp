/*
 * Turns input scripts into timed steps and plays such steps through a scripted window, comparing
 * the emitted events with fixed lists. Parsing is all or nothing. Playing depends on state:
 * whether input is captured, whether the game mouse is on and which keys are held, so a step's
 * result follows from the ones before it.
 */
#include "client/window/window_script.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zepa::client::window {
namespace {

using M = ScriptStep::Message;

TEST(InputScript, ParsesEveryMessageAndRejectsBadSteps) {
  const auto steps = parse_input_script(" 0 down 0x1C ext;5 up 30; 10 hot S;20 move -5 719;30 press 4;30 release 0;"
                                        "40 wheel -120;40 hwheel 120;50 raw -3 4;60 blur;");
  ASSERT_TRUE(steps);
  // Scans may be hex or decimal, blanks around steps and a final ';' are accepted, and hwheel
  // shares the wheel message with 1 as its last value.
  EXPECT_EQ(*steps, (std::vector<ScriptStep>{{0, M::KeyDown, 0x1C, 1}, {5, M::KeyUp, 30, 0}, {10, M::HotKey, 'S', 0},
                                             {20, M::Move, -5, 719}, {30, M::ButtonDown, 4, 0},
                                             {30, M::ButtonUp, 0, 0}, {40, M::Wheel, -120, 0},
                                             {40, M::Wheel, 120, 1}, {50, M::Raw, -3, 4}, {60, M::FocusLoss, 0, 0}}));
  EXPECT_EQ(parse_input_script(""), std::vector<ScriptStep>{});
  // Scans must fit a byte, 40000 is beyond a signed 16-bit position, and button 4 is the highest.
  // The last entry shows one bad step refusing the good one before it.
  for (const char* bad : {"down 30", "-1 down 30", "0 down 256", "0 down 0x100", "0 down 30 extended", "0 hot QQ",
                          "0 move 40000 0", "0 press 5", "0 press -1", "0 wheel", "0 blur now", "0 jump",
                          "0 down 30;x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_input_script(bad));
  }
}

// The window's rules for each message, in its captured, free and game-mouse states.
TEST(ScriptedWindow, FollowsTheCapturedAndGameMouseStates) {
  std::vector<proto::InputEvent> events;
  const Emit emit = [&](proto::InputEvent event) { events.push_back(event); };
  // One window serves the whole table, so row order matters: the game-mouse row can release 0x2A
  // and 0x4B only because earlier rows pressed them, and freeing the input afterwards has no key
  // left to release.
  ScriptedWindow window(Letters{}, 1280, 720);
  const struct {
    const char* name;
    ScriptStep step;
    std::vector<proto::InputEvent> expected;
  } cases[] = {
      {"key down", {0, M::KeyDown, 0x2A, 0}, {{1, 0x2A, 1}}},
      {"extended key", {0, M::KeyDown, 0x4B, 1}, {{1, 0x4B, 3}}},
      {"scan 0 is never sent", {0, M::KeyDown, 0, 0}, {}},
      {"move to the far corner", {0, M::Move, 1279, 719}, {{2, 65535, 65535}}},
      {"button", {0, M::ButtonDown, 0, 0}, {{3, 0, 1}}},
      {"wheel", {0, M::Wheel, -120, 1}, {{4, -120, 1}}},
      {"raw motion outside game-mouse mode", {0, M::Raw, 5, 5}, {}},
      {"next screen", {0, M::HotKey, 'S', 0}, {{100, 0, 0}}},
      {"game mouse releases the held keys", {0, M::HotKey, 'M', 0}, {{1, 0x2A, 0}, {1, 0x4B, 2}}},
      {"raw motion", {0, M::Raw, -3, 4}, {{5, -3, 4}}},
      {"no absolute moves in game-mouse mode", {0, M::Move, 10, 10}, {}},
      {"freeing the input", {0, M::HotKey, 'Z', 0}, {}},
      {"free keys stay local", {0, M::KeyDown, 0x1E, 0}, {}},
      {"a button-up while free is dropped", {0, M::ButtonUp, 0, 0}, {}},
      {"a click while free only captures", {0, M::ButtonDown, 1, 0}, {}},
      {"its release is sent", {0, M::ButtonUp, 1, 0}, {{3, 1, 0}}},
      {"back out of game-mouse mode: moves again", {0, M::Move, 0, 0}, {{2, 0, 0}}},
      {"a key held before focus loss", {0, M::KeyDown, 0x1D, 0}, {{1, 0x1D, 1}}},
      {"focus loss releases it", {0, M::FocusLoss, 0, 0}, {{1, 0x1D, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    EXPECT_EQ(window.play(c.step, emit), Played::Open);
    EXPECT_EQ(events, c.expected);
  }
  // Freeing and capturing again ended game-mouse mode, or the later absolute move would have sent
  // nothing.
  EXPECT_TRUE(window.captured());
  EXPECT_FALSE(window.relative());
  EXPECT_EQ(window.play({0, M::HotKey, 'Q', 0}, emit), Played::Quit);
}

}  // namespace
}  // namespace zepa::client::window
