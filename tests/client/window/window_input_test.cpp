/*
 * Feeds hand-made Windows key, hook and mouse values to the window's input helpers and checks the
 * input events that come out. The fixture collects events in order and carries one held-key set
 * through a test, so a later call sees what an earlier one left: a press enters the set, and its
 * release or a focus loss takes it out. Hot keys and the capture state decide whether a key
 * becomes an event or is left to the system.
 */
#include "client/window/window_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zepa::client::window {
namespace {

// Packs a scan code as Windows does in a key message's lParam: scan in bits 16 to 23, the extended
// flag in bit 24, a repeat count of 1 in the low word. Scan 0x4B with the flag gives 0x014B0001. A
// scan above 0xFF would spill into the flag bit.
std::int64_t key_lparam(std::uint32_t scan, bool extended) {
  return std::int64_t{scan} << 16 | (extended ? std::int64_t{1} << 24 : 0) | 1;
}

class WindowInputTest : public ::testing::Test {
 protected:
  Emit emit = [this](proto::InputEvent event) { events.push_back(event); };
  std::vector<proto::InputEvent> events;
  HeldKeys held;
  Letters letters;
};

TEST(HotKeys, MatchInOrderOnlyWithAllThreeModifiers) {
  const Letters same_letter = with_defaults('F', 'F', 0, 0, 0);
  // Quit is matched before full when both share a letter, and mouse counts only while captured.
  // The last row passes 0xD1, which would look like 'Q' (0x51) if bit 7 were dropped.
  const struct {
    const char* name;
    std::uint32_t vk;
    bool ctrl, alt, shift, captured;
    Letters letters;
    HotKey expected;
  } cases[] = {
      {"quit", 'Q', true, true, true, true, {}, HotKey::Quit},
      {"full", 'F', true, true, true, false, {}, HotKey::Full},
      {"mouse while captured", 'M', true, true, true, true, {}, HotKey::Mouse},
      {"mouse while free is a key", 'M', true, true, true, false, {}, HotKey::None},
      {"screen", 'S', true, true, true, true, {}, HotKey::Screen},
      {"lock while free", 'Z', true, true, true, false, {}, HotKey::Lock},
      {"without shift", 'Q', true, true, false, true, {}, HotKey::None},
      {"without ctrl", 'Q', false, true, true, true, {}, HotKey::None},
      {"quit comes before full", 'F', true, true, true, true, same_letter, HotKey::Quit},
      {"own letter", '7', true, true, true, true, with_defaults('7', 0, 0, 0, 0), HotKey::Quit},
      {"virtual key from 0x80 up", 0x80 + 'Q', true, true, true, true, {}, HotKey::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_hot_key(c.vk, c.ctrl, c.alt, c.shift, c.letters, c.captured), c.expected);
  }
}

TEST_F(WindowInputTest, KeysGoOutWithScanAndExtendedAndAreHeld) {
  EXPECT_EQ(on_key({'A', key_lparam(0x1E, false), true}, letters, true, held, emit).outcome, KeyOutcome::Consumed);
  on_key({0x25, key_lparam(0x4B, true), true}, letters, true, held, emit);
  on_key({'A', key_lparam(0x1E, false), false}, letters, true, held, emit);
  // The third value has bit 0 for down and bit 1 for extended, so the left arrow's press is 3 and
  // the release of 'A' is 0. Only the arrow is still held.
  EXPECT_EQ(events, (std::vector<proto::InputEvent>{{1, 0x1E, 1}, {1, 0x4B, 3}, {1, 0x1E, 0}}));
  EXPECT_EQ(held.size(), 1u);
}

TEST_F(WindowInputTest, ScanZeroHotKeysAndFreeInputSendNothing) {
  EXPECT_EQ(on_key({0xFF, key_lparam(0, false), true}, letters, true, held, emit).outcome, KeyOutcome::Consumed);
  const auto hot = on_key({'S', key_lparam(0x1F, false), true, true, true, true}, letters, true, held, emit);
  EXPECT_EQ(hot.hot_key, HotKey::Screen);
  // Ctrl+Alt+Shift+M while free: an ordinary key, and free keys go to the system.
  const auto free = on_key({'M', key_lparam(0x32, false), true, true, true, true}, letters, false, held, emit);
  EXPECT_EQ(free.outcome, KeyOutcome::Default);
  EXPECT_EQ(free.hot_key, HotKey::None);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(held.size(), 0u);
}

TEST_F(WindowInputTest, FocusLossReleasesEveryHeldKeyOnce) {
  on_key({0x10, key_lparam(0x2A, false), true}, letters, true, held, emit);
  on_key({0x11, key_lparam(0x1D, true), true}, letters, true, held, emit);
  events.clear();
  held.release_all(emit);
  held.release_all(emit);
  // Releases keep the extended bit (2) and come out with scan 0x1D ahead of 0x2A, not in press
  // order. The second release_all finds the set empty and adds nothing.
  EXPECT_EQ(events, (std::vector<proto::InputEvent>{{1, 0x1D, 2}, {1, 0x2A, 0}}));
}

// The span is the picture's width minus one, so both edge pixels reach 0 and 65535: x = 599 lies
// 499 pixels in and gives 499 * 65535 / 999 = 32734. A width of 1 would make that divisor zero,
// which one row covers.
TEST(AbsoluteEvent, MapsOverTheLetterboxAndClamps) {
  // A 1000 x 720 picture in a 1200 x 720 client area lands at 100..1100.
  const struct {
    const char* name;
    std::int16_t x, y;
    std::uint32_t picture_w, picture_h;
    std::int32_t a, b;
  } cases[] = {
      {"top left of the picture", 100, 0, 1000, 720, 0, 0},
      {"bottom right", 1099, 719, 1000, 720, 65535, 65535},
      {"middle", 599, 0, 1000, 720, 499 * 65535 / 999, 0},
      {"left bar", 50, -5, 1000, 720, 0, 0},
      {"beyond the right edge", 32767, 32767, 1000, 720, 65535, 65535},
      {"a picture one pixel wide", 600, 0, 1, 720, 65535, 0},
      {"no picture size yet: the whole client", 1199, 0, 0, 0, 65535, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(absolute_event(c.x, c.y, c.picture_w, c.picture_h, 1200, 720), (proto::InputEvent{2, c.a, c.b}));
  }
}

TEST(MouseMessages, WheelButtonsAndRawMotion) {
  // The delta is the signed high word: 0xFF88 reads as -120.
  EXPECT_EQ(wheel_event(0xFF880000u, false), (proto::InputEvent{4, -120, 0}));
  EXPECT_EQ(wheel_event(0x00780000u, true), (proto::InputEvent{4, 120, 1}));
  EXPECT_EQ(x_button_index(1), 3);
  EXPECT_EQ(x_button_index(2), 4);
  EXPECT_EQ(raw_mouse_event(0, 0, -4, 7), (proto::InputEvent{5, -4, 7}));
  EXPECT_EQ(raw_mouse_event(0, 0, 0, 0), std::nullopt);
  EXPECT_EQ(raw_mouse_event(0, 1, 5, 5), std::nullopt);   // absolute device
  EXPECT_EQ(raw_mouse_event(1, 0, 5, 5), std::nullopt);   // keyboard record
}

TEST_F(WindowInputTest, HookSwallowsOnlySystemKeysOfTheCapturedPlayer) {
  // In order: our window in front, hook on, input captured, Ctrl down, key test on.
  const HookContext live{true, true, true, false, false};
  const struct {
    const char* name;
    HookKey key;
    HookContext context;
    bool swallowed;
  } cases[] = {
      {"left Windows key", {0x5B, 0x5B, HOOK_EXTENDED}, live, true},
      {"menu key", {0x5D, 0x5D, HOOK_EXTENDED}, live, true},
      {"Alt+Tab", {0x09, 0x0F, HOOK_ALT_DOWN}, live, true},
      {"Alt+Esc", {0x1B, 0x01, HOOK_ALT_DOWN}, live, true},
      {"Ctrl+Esc", {0x1B, 0x01, 0}, {true, true, true, true, false}, true},
      {"plain Tab", {0x09, 0x0F, 0}, live, false},
      {"plain Esc", {0x1B, 0x01, 0}, live, false},
      {"other window in front", {0x5B, 0x5B, HOOK_EXTENDED}, {false, true, true, false, false}, false},
      {"not captured", {0x5B, 0x5B, HOOK_EXTENDED}, {true, true, false, false, false}, false},
      {"hook off", {0x5B, 0x5B, HOOK_EXTENDED}, {true, false, true, false, false}, false},
      {"injected", {0x5B, 0x5B, HOOK_EXTENDED | HOOK_INJECTED}, live, false},
      {"up never seen down", {0x5B, 0x5B, HOOK_EXTENDED | HOOK_UP}, live, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, so the last row's release really has no earlier press on record.
    HookedKeys hooked;
    EXPECT_EQ(hooked.swallow(c.key, c.context, held, emit), c.swallowed);
  }
}

TEST_F(WindowInputTest, HookedKeyUpIsSwallowedAfterItsDownEvenWhenFree) {
  HookedKeys hooked;
  const HookContext live{true, true, true, false, false};
  ASSERT_TRUE(hooked.swallow({0x5B, 0x1005B, HOOK_EXTENDED}, live, held, emit));
  EXPECT_EQ(held.size(), 1u);
  const HookContext freed{true, true, false, false, false};
  // The release is swallowed and sent although the input is now free; otherwise the receiver would
  // keep the key down. It also ends the record, so the same release again is refused.
  EXPECT_TRUE(hooked.swallow({0x5B, 0x1005B, HOOK_EXTENDED | HOOK_UP}, freed, held, emit));
  EXPECT_FALSE(hooked.swallow({0x5B, 0x1005B, HOOK_EXTENDED | HOOK_UP}, freed, held, emit));
  EXPECT_EQ(events, (std::vector<proto::InputEvent>{{1, 0x5B, 3}, {1, 0x5B, 2}}));
  EXPECT_EQ(held.size(), 0u);
}

TEST_F(WindowInputTest, InjectedKeysCountAsOwnUnderTheKeyTest) {
  HookedKeys hooked;
  testing::internal::CaptureStdout();
  // The last context flag makes an injected key count, which the table above shows refused without
  // it; 92 is 0x5C in decimal.
  EXPECT_TRUE(hooked.swallow({0x5C, 0x5C, HOOK_EXTENDED | HOOK_INJECTED}, {true, true, true, false, true}, held, emit));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "@keytest vk=92 up=0\n");
}

}  // namespace
}  // namespace zepa::client::window
