/*
 * Turns a guest's input events into system input records and its pad states into reports for
 * virtual controllers. A batch goes through handle_input_packet, which skips sequence numbers
 * already seen, then inject, which checks permissions and notes what is held, then apply and
 * translate to the sink. The held keys and buttons exist so that release_keys and release_buttons
 * can later send the matching ups. Pads are plugged on their first connected state and unplugged
 * by a disconnected one.
 */
#include "host/input/input.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "host/stream/stream.hpp"
#include "os/console.hpp"
#include "proto/link.hpp"

namespace zepa::host::input {
namespace {

constexpr std::uint8_t KIND_KEY = proto::input_kind(proto::InputKind::Key),
                       KIND_ABSOLUTE = proto::input_kind(proto::InputKind::Absolute),
                       KIND_BUTTON = proto::input_kind(proto::InputKind::Button),
                       KIND_WHEEL = proto::input_kind(proto::InputKind::Wheel),
                       KIND_RELATIVE = proto::input_kind(proto::InputKind::Relative);

// Picture position to the 0..65535 range SendInput spreads over the whole virtual desktop.
std::int32_t normalise(std::int32_t pixel, std::int32_t origin, std::int32_t size) {
  // Sizes below 3 count as 2, so the divisor is at least 1. With left -1920 and width 3840, pixel
  // 0 gives 1920 * 65535 / 3839 = 32776; the last pixel, 1919, gives 65535.
  const std::int64_t span = (size < 3 ? 2 : std::int64_t{size}) - 1;
  return static_cast<std::int32_t>((std::int64_t{pixel} - origin) * 65535 / span);
}

}  // namespace

std::optional<SystemInput> translate(const proto::InputEvent& event, const stream::Mapping& mapping,
                                     const Desktop& desktop) {
  SystemInput input;
  switch (event.kind) {
    case KIND_KEY:
      input.type = SystemInput::Type::Keyboard;
      input.scan = static_cast<std::uint16_t>(event.a);
      // Bit 0 of b means pressed and bit 1 extended: b = 3 gives flags 0x9, and b = 2, the release
      // of the same key, gives 0xB.
      input.flags = KEY_SCANCODE | ((event.b & 2) ? KEY_EXTENDED : 0) | ((event.b & 1) ? 0 : KEY_UP);
      return input;
    case KIND_ABSOLUTE: {
      const auto point = mapping.to_screen(event.a, event.b);
      if (!point) return std::nullopt;
      input.dx = normalise(point->first, desktop.left, desktop.width);
      input.dy = normalise(point->second, desktop.top, desktop.height);
      input.flags = MOUSE_MOVE | MOUSE_ABSOLUTE | MOUSE_VIRTUAL_DESK;
      return input;
    }
    case KIND_BUTTON: {
      static constexpr std::uint32_t DOWN[5] = {MOUSE_LEFT_DOWN, MOUSE_RIGHT_DOWN, MOUSE_MIDDLE_DOWN,
                                                MOUSE_X_DOWN, MOUSE_X_DOWN};
      static constexpr std::uint32_t UP[5] = {MOUSE_LEFT_UP, MOUSE_RIGHT_UP, MOUSE_MIDDLE_UP,
                                              MOUSE_X_UP, MOUSE_X_UP};
      // The index comes from the network: anything outside 0..4 injects nothing.
      if (event.a < 0 || event.a > 4) return std::nullopt;
      input.flags = event.b != 0 ? DOWN[event.a] : UP[event.a];
      // Both X buttons share the same down and up flags; only mouse_data tells them apart.
      if (event.a == 3) input.mouse_data = XBUTTON_1;
      if (event.a == 4) input.mouse_data = XBUTTON_2;
      return input;
    }
    case KIND_WHEEL:
      // The signed wheel distance keeps its bit pattern: -120 becomes 0xFFFFFF88.
      input.mouse_data = static_cast<std::uint32_t>(event.a);
      input.flags = event.b != 0 ? MOUSE_HWHEEL : MOUSE_WHEEL;
      return input;
    case KIND_RELATIVE:
      input.dx = event.a;
      input.dy = event.b;
      input.flags = MOUSE_MOVE;
      return input;
    default:
      return std::nullopt;
  }
}

void apply(const proto::InputEvent& event, const stream::Mapping& mapping, InputSink& sink) {
  // Only absolute events read the desktop, so the sink is not asked for it otherwise.
  const Desktop desktop = event.kind == KIND_ABSOLUTE ? sink.desktop() : Desktop{};
  if (const auto input = translate(event, mapping, desktop)) sink.send(*input);
}

PadReport report_of(const proto::PadState& state) {
  return {state.buttons, state.left_trigger, state.right_trigger,
          state.left_x,  state.left_y,       state.right_x,
          state.right_y};
}

Injector::Injector() : Injector(system_sink(), system_pad_bus()) {}

// Keeps references only, so the sink and the bus must outlive the injector.
Injector::Injector(InputSink& sink, PadBus& bus) : sink_(sink), bus_(bus) {}

// Sends no key-ups or button-ups; those come only from release_keys and release_buttons.
Injector::~Injector() { unplug_pads(); }

void Injector::handle_input_packet(std::span<const std::uint8_t> payload,
                                   const stream::Mapping& mapping, bool keyboard, bool mouse) {
  const std::size_t count = proto::input_record_count(payload);
  if (!keyboard && !mouse) {
    // Remember what went by, so that a later grant does not replay it.
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t seq = proto::input_record(payload, i).seq;
      last_seq_ = last_seq_ ? std::max(*last_seq_, seq) : seq;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const proto::InputRecord record = proto::input_record(payload, i);
    // Batches may repeat earlier records: after 7, a batch of 6, 7, 8 injects only 8. Numbers must
    // rise within a batch, or the lower ones are skipped.
    if (last_seq_ && record.seq <= *last_seq_) continue;
    // Advanced before the permission check in inject, so an event refused now is not injected by a
    // repeat after a later grant.
    last_seq_ = record.seq;
    inject(record.event, mapping, keyboard, mouse);
  }
}

void Injector::inject(const proto::InputEvent& event, const stream::Mapping& mapping, bool keyboard, bool mouse) {
  if (event.kind >= KIND_ABSOLUTE && event.kind <= KIND_RELATIVE) {
    if (!mouse) return;
    if (event.kind == KIND_BUTTON && event.a >= 0 && event.a < 5) buttons_[event.a] = event.b != 0;
    apply(event, mapping, sink_);
    return;
  }
  if (event.kind != KIND_KEY || !keyboard) return;
  // Kept as the scan code actually injected, so values differing only in high bits are one key.
  const std::pair key{static_cast<std::uint16_t>(event.a), static_cast<std::uint8_t>(event.b & 2)};
  // A repeated key-down is still injected below but listed once, so one key-up clears it.
  if (event.b & 1) {
    if (std::find(held_keys_.begin(), held_keys_.end(), key) == held_keys_.end()) held_keys_.push_back(key);
  } else {
    std::erase(held_keys_, key);
  }
  apply(event, mapping, sink_);
}

void Injector::release_keys() {
  // The list is emptied first, so a second call sends nothing.
  const auto held = std::exchange(held_keys_, {});
  // The stored flag is 0 or 2, which leaves bit 0 clear, and translate reads that as a release.
  // Key events never use the mapping, so an empty one will do.
  for (const auto& [scan, extended] : held) apply({KIND_KEY, scan, extended}, stream::Mapping{}, sink_);
}

void Injector::release_buttons(const stream::Mapping& mapping) {
  for (std::int32_t i = 0; i < 5; ++i) {
    if (!std::exchange(buttons_[i], false)) continue;
    apply({KIND_BUTTON, i, 0}, mapping, sink_);
  }
}

void Injector::handle_gamepad(const proto::PadState& state, std::shared_ptr<proto::Link> link) {
  // The lambda shares ownership of the link, so a plugged pad keeps the link it was plugged with;
  // links passed with later states do not replace it.
  handle_gamepad(state, SendPacket([link = std::move(link)](proto::PacketKind kind,
                                                            std::span<const std::uint8_t> payload) {
    (void)link->send(kind, payload);
  }));
}

void Injector::handle_gamepad(const proto::PadState& state, const SendPacket& send) {
  if (state.pad >= pads_.size()) return;
  std::unique_ptr<VirtualPad>& slot = pads_[state.pad];
  if (state.connected == 0) {
    slot.reset();
    return;
  }
  if (!slot) {
    // One failed plug stops further attempts in all slots for this injector's lifetime; otherwise
    // each new pad state would retry and print the message again.
    if (pad_unavailable_) return;
    const std::uint8_t index = state.pad;
    // Captures copies because the handler runs later on another thread, when the caller's state
    // and send may be gone.
    auto plugged = bus_.plug([send, index](std::uint8_t large, std::uint8_t small) {
      send(proto::PacketKind::Rumble, proto::Rumble{index, large, small}.encode());
    });
    if (!plugged) {
      pad_unavailable_ = true;
      (void)os::write_stderr(fmt::format("[input] gamepad unavailable (ViGEmBus driver missing?): {}\n",
                                         plugged.error().message));
      return;
    }
    (void)os::write_stdout(fmt::format("[input] virtual Xbox controller {} connected\n", index + 1));
    slot = std::move(plugged).value();
  }
  // The state that caused the plug is submitted too, so its buttons are not lost.
  slot->submit(report_of(state));
}

void Injector::unplug_pads() {
  for (auto& pad : pads_) pad.reset();
}

}  // namespace zepa::host::input
