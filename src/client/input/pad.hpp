// The player's gamepad thread: polls the four controller slots every 2 ms, sends each pad's
// state on change or every 100 ms, one disconnected state on unplug, watches pad 0 for the
// quit combination, and sends the time pings. Rumble from the host goes back to the pads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/input/input.hpp"
#include "os/clock.hpp"

namespace zepa::client {

// What one controller slot reports while connected (XInput's fields).
struct PadReading {
  std::uint32_t packet = 0;
  std::uint16_t buttons = 0;
  std::uint8_t left_trigger = 0, right_trigger = 0;
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  friend bool operator==(const PadReading&, const PadReading&) = default;
};

// The four controller slots of this PC. Windows: XInput (xinput1_4.dll, else
// xinput9_1_0.dll, loaded at run time). Native: a scripted source.
class PadSource {
 public:
  virtual ~PadSource() = default;
  // Nothing when the slot has no controller (or no XInput at all).
  virtual std::optional<PadReading> read(std::uint32_t slot) = 0;
  // Motor speeds 0..65535; failures are ignored.
  virtual void set_motors(std::uint32_t slot, std::uint16_t large, std::uint16_t small) = 0;
};
PadSource& system_pads();

inline constexpr std::uint16_t DEFAULT_QUIT_MASK = 0x0330;  // Start + Back + LB + RB

struct PadOptions {
  bool enabled = true;       // false: view only, gamepads off, or the host is this PC
  std::uint16_t quit_mask = 0;  // 0: DEFAULT_QUIT_MASK
  std::uint32_t quit_hold_ms = 0;  // 0: one second
  bool swap_ab = false, swap_xy = false;
};

// The state of the gamepad thread between passes. Not thread-safe: the thread owns it.
class PadPoller {
 public:
  PadPoller(PadSource& source, SendPacket send, PadOptions options, os::MonotonicClock::time_point start);
  // One pass at `now`; true when the quit combination fired (the thread then ends).
  bool pass(os::MonotonicClock::time_point now);

 private:
  struct Slot {
    proto::PadState last;  // all zero: not connected
    std::uint32_t packet = 0xFFFFFFFF;
    os::MonotonicClock::time_point sent_at, poll_at;
  };
  proto::PadState sample_of(std::uint32_t slot, const std::optional<PadReading>& reading) const;
  // The first pad holds the quit combination, and has for the hold time.
  bool quit_held(const proto::PadState& first_pad, os::MonotonicClock::time_point now);
  // Sends a slot's state when it changed, was unplugged, or is due again.
  void forward(Slot& slot, const proto::PadState& sample, const std::optional<PadReading>& reading,
               os::MonotonicClock::time_point now);
  PadSource& source_;
  SendPacket send_;
  PadOptions options_;
  std::array<Slot, 4> slots_;
  os::MonotonicClock::time_point ping_at_;
  std::optional<os::MonotonicClock::time_point> quit_since_;
};

// Runs passes every 2 ms until `stop` is set, or calls `close_window` once and returns when
// the quit combination fired.
void pad_loop(const SendPacket& send, const std::atomic<bool>& stop, const std::function<void()>& close_window,
              PadOptions options, PadSource& source, const os::Clock& clock);

// A Rumble payload to the local pad (dropped when short or for a slot above 3).
void apply_rumble(std::span<const std::uint8_t> payload, PadSource& source);
// Both motors off on all four slots.
void stop_rumble(PadSource& source);

// A source driven by a script, for tests and the native build: each step sets or clears one
// slot from a time (relative to the first read) on. Records every motor call.
class ScriptedPadSource final : public PadSource {
 public:
  struct Step {
    std::uint32_t at_ms = 0;
    std::uint32_t slot = 0;
    std::optional<PadReading> reading;  // nothing: unplugged
  };
  struct Motors {
    std::uint32_t slot;
    std::uint16_t large, small;
    friend bool operator==(const Motors&, const Motors&) = default;
  };
  explicit ScriptedPadSource(const os::Clock& clock, std::vector<Step> script = {});

  std::optional<PadReading> read(std::uint32_t slot) override;
  void set_motors(std::uint32_t slot, std::uint16_t large, std::uint16_t small) override;

  // Changes a slot at once (tests).
  void set(std::uint32_t slot, std::optional<PadReading> reading);
  std::array<std::uint32_t, 4> reads() const;
  std::vector<Motors> motors() const;

 private:
  void advance();

  const os::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Step> script_;
  std::size_t next_ = 0;
  std::optional<os::MonotonicClock::time_point> start_;
  std::array<std::optional<PadReading>, 4> slots_;
  std::array<std::uint32_t, 4> reads_{};
  std::vector<Motors> motors_;
};

// "ms,slot,buttons;..." with buttons as decimal or 0x hex, or "off" to unplug, as the native
// build's ZEPA_SIM_PADS takes it; nothing when malformed.
std::optional<std::vector<ScriptedPadSource::Step>> parse_pad_script(std::string_view text);

}  // namespace zepa::client
