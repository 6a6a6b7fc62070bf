// What the player window turns into input events: key and mouse messages, the Ctrl+Alt+Shift
// hot keys, the keys held towards the host, and the low-level keyboard hook's rule for which
// system keys it keeps from the local desktop. Portable: the window procedure feeds it the
// message fields and acts on the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "proto/input.hpp"

namespace zepa::client::window {

using Emit = std::function<void(proto::InputEvent)>;

// Hot-key letters (upper-case ASCII letters or digits); 0 takes the default.
struct Letters {
  std::uint8_t quit = 'Q', full = 'F', mouse = 'M', screen = 'S', lock = 'Z';
};
Letters with_defaults(std::uint8_t quit, std::uint8_t full, std::uint8_t mouse, std::uint8_t screen,
                      std::uint8_t lock);

enum class HotKey : std::uint8_t { None, Quit, Full, Mouse, Screen, Lock };

// With Ctrl, Alt and Shift down and a virtual key below 0x80, the first letter that matches in
// the order quit, full, mouse (only while captured), screen, lock.
HotKey match_hot_key(std::uint32_t vk, bool ctrl, bool alt, bool shift, const Letters& letters, bool captured);

// Keys reported down to the host and not yet up: (scan code, extended). Safe from any thread.
class HeldKeys {
 public:
  void press(std::uint16_t scan, bool extended);
  void lift(std::uint16_t scan, bool extended);
  // Takes every entry out and emits a key-up for each (after the lock), in set order.
  void release_all(const Emit& emit);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<std::uint16_t, bool>> keys_;
};

enum class KeyOutcome : std::uint8_t {
  Consumed,  // handled here (a hot key acts, or a key event went out or was dropped)
  Default,   // not captured: the system's default handling
};
struct KeyResult {
  KeyOutcome outcome = KeyOutcome::Consumed;
  HotKey hot_key = HotKey::None;  // the caller performs it
};

struct KeyMessage {
  std::uint32_t vk = 0;
  std::int64_t lparam = 0;  // scan code in bits 16..23, extended in bit 24
  bool down = false;        // WM_KEYDOWN / WM_SYSKEYDOWN
  bool ctrl = false, alt = false, shift = false;  // GetKeyState's high bits
};

// A keyboard message: hot keys first (key-downs only), then a key event while captured; a key
// with scan code 0 is never sent.
KeyResult on_key(const KeyMessage& message, const Letters& letters, bool captured, HeldKeys& held,
                 const Emit& emit);

// Client coordinates (the signed 16-bit halves of lParam) to 0..65535 over the picture's
// letterboxed rectangle in the client area (d3d::fit_rect), in 64-bit arithmetic, clamped.
proto::InputEvent absolute_event(std::int16_t x, std::int16_t y, std::uint32_t picture_w, std::uint32_t picture_h,
                                 std::int32_t client_w, std::int32_t client_h);

// The XBUTTON messages' high word of wParam: 2 is X2 (index 4), anything else X1 (index 3).
std::int32_t x_button_index(std::uint16_t high_word);

// Wheel: the signed high word of wParam as the delta.
proto::InputEvent wheel_event(std::uint64_t wparam, bool horizontal);

// A raw input record: a mouse (type 0) movement that is relative and not zero.
std::optional<proto::InputEvent> raw_mouse_event(std::uint32_t type, std::uint16_t flags, std::int32_t last_x,
                                     std::int32_t last_y);

// Low-level keyboard hook fields and what the hook needs to know at that moment.
inline constexpr std::uint32_t HOOK_EXTENDED = 0x01, HOOK_INJECTED = 0x10, HOOK_ALT_DOWN = 0x20,
                               HOOK_UP = 0x80;
struct HookKey {
  std::uint32_t vk = 0, scan = 0, flags = 0;
};
struct HookContext {
  bool player_in_front = false;  // the foreground window is the player window
  bool hook = false, captured = false;
  bool ctrl_down = false;        // GetAsyncKeyState
  bool test_keys = false;        // ZEPA_TEST_KEYS is set: injected keys count as our own
};

// The virtual keys whose key-down the hook swallowed, so their key-up is swallowed too.
class HookedKeys {
 public:
  // Whether the hook keeps this key from the system. A swallowed key is also recorded in
  // `held` and sent to the host through `emit`.
  bool swallow(const HookKey& key, const HookContext& context, HeldKeys& held, const Emit& emit);

 private:
  std::mutex mutex_;
  std::set<std::uint32_t> keys_;
};

}  // namespace zepa::client::window
