// Guests' input on this PC: keyboard and mouse through SendInput, pads as virtual Xbox 360
// wired controllers on the ViGEmBus bus with their rumble sent back. One Injector per guest,
// used only on the session loop's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "proto/input.hpp"
#include "proto/packets.hpp"

namespace zepa::proto {
class Link;
}

namespace zepa::host::stream {
struct Mapping;
}

namespace zepa::host::input {

// One SendInput record in our own form; the Windows backend copies it field by field.
struct SystemInput {
  enum class Type : std::uint8_t { Mouse, Keyboard };
  Type type = Type::Mouse;
  std::int32_t dx = 0, dy = 0;
  std::uint32_t mouse_data = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const SystemInput&, const SystemInput&) = default;
};

// The system's flag values (checked against the Windows headers in the Windows build).
inline constexpr std::uint32_t KEY_EXTENDED = 0x0001, KEY_UP = 0x0002, KEY_SCANCODE = 0x0008;
inline constexpr std::uint32_t MOUSE_MOVE = 0x0001, MOUSE_LEFT_DOWN = 0x0002, MOUSE_LEFT_UP = 0x0004,
                               MOUSE_RIGHT_DOWN = 0x0008, MOUSE_RIGHT_UP = 0x0010,
                               MOUSE_MIDDLE_DOWN = 0x0020, MOUSE_MIDDLE_UP = 0x0040,
                               MOUSE_X_DOWN = 0x0080, MOUSE_X_UP = 0x0100, MOUSE_WHEEL = 0x0800,
                               MOUSE_HWHEEL = 0x1000, MOUSE_VIRTUAL_DESK = 0x4000,
                               MOUSE_ABSOLUTE = 0x8000;
inline constexpr std::uint32_t XBUTTON_1 = 1, XBUTTON_2 = 2;

// The virtual desktop: origin and size in pixels (all monitors).
struct Desktop {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Where SendInput records go. Windows: SendInput and GetSystemMetrics. Native: a log (ZEPA_SIM_LOG).
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual Desktop desktop() const = 0;
  // One record, one call; a failure is ignored.
  virtual void send(const SystemInput& input) = 0;
};
InputSink& system_sink();

// One event to one record, or nothing (unknown kind, button index outside 0..4, no mapping).
std::optional<SystemInput> translate(const proto::InputEvent& event, const stream::Mapping& mapping,
                                     const Desktop& desktop);
void apply(const proto::InputEvent& event, const stream::Mapping& mapping, InputSink& sink);

// The Xbox 360 report, field by field from a PadState (XInput button bits unchanged).
struct PadReport {
  std::uint16_t buttons = 0;
  std::uint8_t left_trigger = 0, right_trigger = 0;
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  friend bool operator==(const PadReport&, const PadReport&) = default;
};
PadReport report_of(const proto::PadState& state);

// Called from the pad's rumble thread with the large and small motor speeds.
using RumbleHandler = std::function<void(std::uint8_t large, std::uint8_t small)>;

// A plugged virtual controller; destroying it unplugs it and ends its rumble thread.
class VirtualPad {
 public:
  virtual ~VirtualPad() = default;
  // A failure is ignored.
  virtual void submit(const PadReport& report) = 0;
};

// Connects, plugs a wired Xbox 360 target (045E:028E), waits until it is ready, then asks
// for notifications; when that works, `rumble` gets each one (else the pad has no rumble).
// A failure undoes what was done and returns the bus's description.
class PadBus {
 public:
  virtual ~PadBus() = default;
  virtual Result<std::unique_ptr<VirtualPad>> plug(RumbleHandler rumble) = 0;
};
PadBus& system_pad_bus();

// Sends one sealed packet to the guest; may be called from a rumble thread.
using SendPacket = std::function<void(proto::PacketKind kind, std::span<const std::uint8_t> payload)>;

class Injector {
 public:
  Injector();  // the system's sink and pad bus
  Injector(InputSink& sink, PadBus& bus);
  ~Injector();
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;

  // Applies the events of one batch not seen yet, as far as the permissions allow.
  void handle_input_packet(std::span<const std::uint8_t> payload, const stream::Mapping& mapping,
                           bool keyboard, bool mouse);
  // Plugs, feeds or unplugs the virtual pad of the state's slot; its rumble goes back through
  // `link` (the rumble thread holds a reference) or `send`.
  void handle_gamepad(const proto::PadState& state, std::shared_ptr<proto::Link> link);
  void handle_gamepad(const proto::PadState& state, const SendPacket& send);
  // Key-ups for held keys, in press order.
  void release_keys();
  // Button-ups for held buttons, where the pointer is.
  void release_buttons(const stream::Mapping& mapping);
  void unplug_pads();

  // (scan code as injected, extended flag 0 or 2), in press order.
  const std::vector<std::pair<std::uint16_t, std::uint8_t>>& held_keys() const { return held_keys_; }
  std::optional<std::uint32_t> last_seq() const { return last_seq_; }
  const std::array<bool, 5>& buttons() const { return buttons_; }
  bool pad_unavailable() const { return pad_unavailable_; }
  bool plugged(std::size_t slot) const { return slot < pads_.size() && pads_[slot] != nullptr; }

 private:
  void inject(const proto::InputEvent& event, const stream::Mapping& mapping, bool keyboard, bool mouse);

  InputSink& sink_;
  PadBus& bus_;
  std::array<std::unique_ptr<VirtualPad>, 4> pads_;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> held_keys_;
  std::optional<std::uint32_t> last_seq_;
  bool pad_unavailable_ = false;
  std::array<bool, 5> buttons_{};
};

}  // namespace zepa::host::input
