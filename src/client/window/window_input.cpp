/*
 * Turns key, mouse and wheel input into input events, working on plain numbers instead of
 * window-system types. Keys come in two ways, through on_key for window messages and
 * HookedKeys::swallow for the keyboard hook, and both note in the HeldKeys they are given what is
 * down, so that release_all can lift it later. Each key set has its own lock, and events are
 * emitted only after it is released. The mouse functions keep no state.
 */
#include "client/window/window_input.hpp"

#include <algorithm>
#include <vector>

#include "client/status.hpp"
#include "d3d/geometry.hpp"

namespace zepa::client::window {
namespace {

constexpr std::uint8_t KIND_KEY = proto::input_kind(proto::InputKind::Key),
                       KIND_ABSOLUTE = proto::input_kind(proto::InputKind::Absolute),
                       KIND_WHEEL = proto::input_kind(proto::InputKind::Wheel),
                       KIND_RELATIVE = proto::input_kind(proto::InputKind::Relative);
constexpr std::uint32_t VK_TAB = 0x09, VK_ESCAPE = 0x1B, VK_LWIN = 0x5B, VK_APPS = 0x5D;
constexpr std::uint16_t MOUSE_MOVE_ABSOLUTE = 0x01;

// The last value holds down in bit 0 and extended in bit 1: pressing an extended key gives 3,
// releasing it 2.
proto::InputEvent key_event(std::uint16_t scan, bool extended, bool down) {
  return {KIND_KEY, scan, (down ? 1 : 0) | (extended ? 2 : 0)};
}

std::int32_t to_picture(std::int64_t position, std::int64_t start, std::int64_t end) {
  // One less than the width, so that the last pixel reaches the full range: from 100 to 1100,
  // position 1099 gives 999 * 65535 / 999 = 65535. Positions on the black bars are clamped to the
  // picture's edge, and the minimum of 1 prevents a division by zero.
  const std::int64_t span = std::max<std::int64_t>(end - start - 1, 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((position - start) * 65535 / span, 0, 65535));
}

}  // namespace

// A letter of 0 counts as not set and takes its default.
Letters with_defaults(std::uint8_t quit, std::uint8_t full, std::uint8_t mouse, std::uint8_t screen,
                      std::uint8_t lock) {
  const Letters defaults;
  return {quit ? quit : defaults.quit, full ? full : defaults.full, mouse ? mouse : defaults.mouse,
          screen ? screen : defaults.screen, lock ? lock : defaults.lock};
}

HotKey match_hot_key(std::uint32_t vk, bool ctrl, bool alt, bool shift, const Letters& letters, bool captured) {
  // Virtual-key codes of letters equal their upper-case ASCII codes, so the letters compare
  // directly: Q is 0x51.
  if (!(ctrl && alt && shift) || vk >= 0x80) return HotKey::None;
  if (vk == letters.quit) return HotKey::Quit;
  if (vk == letters.full) return HotKey::Full;
  if (vk == letters.mouse && captured) return HotKey::Mouse;
  if (vk == letters.screen) return HotKey::Screen;
  if (vk == letters.lock) return HotKey::Lock;
  return HotKey::None;
}

void HeldKeys::press(std::uint16_t scan, bool extended) {
  std::lock_guard lock(mutex_);
  // A set, so the repeated presses of a held key leave one entry and later need one release.
  keys_.insert({scan, extended});
}

void HeldKeys::lift(std::uint16_t scan, bool extended) {
  std::lock_guard lock(mutex_);
  keys_.erase({scan, extended});
}

void HeldKeys::release_all(const Emit& emit) {
  std::set<std::pair<std::uint16_t, bool>> taken;
  {
    std::lock_guard lock(mutex_);
    // Emptied under the lock and emitted after it, so emit may use this object again, and a second
    // call finds nothing to release twice.
    taken.swap(keys_);
  }
  for (const auto& [scan, extended] : taken) emit(key_event(scan, extended, false));
}

std::size_t HeldKeys::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

KeyResult on_key(const KeyMessage& message, const Letters& letters, bool captured, HeldKeys& held,
                 const Emit& emit) {
  if (message.down) {
    // Checked before captured, so hot keys work without capture too, except the mouse one, which
    // match_hot_key ties to it.
    const HotKey hot = match_hot_key(message.vk, message.ctrl, message.alt, message.shift, letters, captured);
    if (hot != HotKey::None) return {KeyOutcome::Consumed, hot};
  }
  if (!captured) return {KeyOutcome::Default, HotKey::None};
  // Bits 16 to 23 of lparam hold the scan code and bit 24 the extended flag: 0x011D0001 gives scan
  // 0x1D, extended, which is the right Ctrl key.
  const auto scan = static_cast<std::uint16_t>((message.lparam >> 16) & 0xFF);
  const bool extended = (message.lparam >> 24) & 1;
  if (scan == 0) return {};
  if (message.down) {
    held.press(scan, extended);
  } else {
    held.lift(scan, extended);
  }
  emit(key_event(scan, extended, message.down));
  return {};
}

proto::InputEvent absolute_event(std::int16_t x, std::int16_t y, std::uint32_t picture_w, std::uint32_t picture_h,
                                 std::int32_t client_w, std::int32_t client_h) {
  const d3d::Rect r = d3d::fit_rect(picture_w, picture_h, static_cast<std::uint32_t>(std::max(client_w, 1)),
                                    static_cast<std::uint32_t>(std::max(client_h, 1)));
  return {KIND_ABSOLUTE, to_picture(x, r.left, r.right), to_picture(y, r.top, r.bottom)};
}

// The high word is 1 or 2 for the two extra buttons, which become 3 and 4.
std::int32_t x_button_index(std::uint16_t high_word) { return high_word == 2 ? 4 : 3; }

proto::InputEvent wheel_event(std::uint64_t wparam, bool horizontal) {
  // The high word is a signed distance: 0xFF88 becomes -120, one notch back.
  return {KIND_WHEEL, static_cast<std::int16_t>(wparam >> 16), horizontal ? 1 : 0};
}

std::optional<proto::InputEvent> raw_mouse_event(std::uint32_t type, std::uint16_t flags, std::int32_t last_x,
                                     std::int32_t last_y) {
  // Type 0 is a mouse. Absolute reports carry a position instead of a movement, so they cannot be
  // sent as relative motion.
  if (type != 0 || (last_x == 0 && last_y == 0) || (flags & MOUSE_MOVE_ABSOLUTE)) return std::nullopt;
  return proto::InputEvent{KIND_RELATIVE, last_x, last_y};
}

// A release is swallowed exactly when its press was, whatever the context is by then. If Alt goes
// up before Tab, or the player loses the foreground in between, the key is still lifted on the
// host.
bool HookedKeys::swallow(const HookKey& key, const HookContext& context, HeldKeys& held, const Emit& emit) {
  const bool up = key.flags & HOOK_UP;
  const bool foreign = (key.flags & HOOK_INJECTED) && !context.test_keys;
  bool swallowed;
  {
    std::lock_guard lock(mutex_);
    if (up) {
      swallowed = keys_.erase(key.vk) > 0;
    } else {
      const bool alt = key.flags & HOOK_ALT_DOWN;
      // The range covers both Windows keys and the menu key. Escape counts with Alt or Ctrl, Tab
      // only with Alt; without these they stay ordinary keys.
      const bool system_key = (key.vk >= VK_LWIN && key.vk <= VK_APPS) ||
                              (key.vk == VK_ESCAPE && (alt || context.ctrl_down)) ||
                              (key.vk == VK_TAB && alt);
      swallowed = context.player_in_front && !foreign && context.hook && context.captured && system_key;
      if (swallowed) keys_.insert(key.vk);
    }
  }
  if (!swallowed) return false;
  const auto scan = static_cast<std::uint16_t>(key.scan & 0xFFFF);
  const bool extended = key.flags & HOOK_EXTENDED;
  if (up) {
    held.lift(scan, extended);
  } else {
    held.press(scan, extended);
  }
  // A swallowed key produces no window message, so on_key will not see it and the event has to be
  // sent from here.
  emit(key_event(scan, extended, !up));
  if (context.test_keys) (void)status::say(status::keytest(key.vk, up));
  return true;
}

}  // namespace zepa::client::window
