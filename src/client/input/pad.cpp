/*
 * Turns controller readings into Pad packets and carries rumble back to the pads, with a scripted
 * source that can stand in for real controllers. `pad_loop` drives one `PadPoller`: each pass
 * reads the slots through `PadSource`, builds a sample in `sample_of`, checks pad 0 in `quit_held`
 * and lets `forward` compare the sample with the slot's stored state before sending. The caller
 * passes in the time, which all timers in the poller are measured against. `ScriptedPadSource`
 * locks its mutex in its public methods, so they can be called from different threads.
 */
#include "client/input/pad.hpp"

#include <thread>

#include "core/text.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t BUTTON_A = 0x1000, BUTTON_B = 0x2000, BUTTON_X = 0x4000, BUTTON_Y = 0x8000;

// Both bits are cleared first and then set crosswise, so holding both or neither changes nothing.
// With A and B, 0x1000 becomes 0x2000, and other buttons are kept.
std::uint16_t swap_bits(std::uint16_t buttons, std::uint16_t one, std::uint16_t other) {
  const bool has_one = buttons & one, has_other = buttons & other;
  buttons = static_cast<std::uint16_t>(buttons & ~(one | other));
  return static_cast<std::uint16_t>(buttons | (has_one ? other : 0) | (has_other ? one : 0));
}

bool same(const proto::PadState& a, const proto::PadState& b) { return a.encode() == b.encode(); }

}  // namespace

// Starting `ping_at_` a second in the past makes the first pass send a ping at once, and `poll_at`
// = `start` lets it read all four slots without waiting.
PadPoller::PadPoller(PadSource& source, SendPacket send, PadOptions options,
                     os::MonotonicClock::time_point start)
    : source_(source), send_(std::move(send)), options_(options), ping_at_(start - 1s) {
  if (options_.quit_mask == 0) options_.quit_mask = DEFAULT_QUIT_MASK;
  if (options_.quit_hold_ms == 0) options_.quit_hold_ms = 1000;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // An empty slot's sample carries its pad number too, so it must be in `last` from the start:
    // the two then compare equal and a slot that was never connected sends no unplug.
    slots_[i].last.pad = static_cast<std::uint8_t>(i);
    slots_[i].sent_at = slots_[i].poll_at = start;
  }
}

bool PadPoller::pass(os::MonotonicClock::time_point now) {
  if (now - ping_at_ >= 250ms) {
    send_(proto::PacketKind::Ping, proto::encode_ping(proto::now_us()));
    ping_at_ = now;
  }
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    // An empty slot is read only once a second, while a connected one is read on each pass.
    if (!slot.last.connected && now < slot.poll_at) {
      // A default state counts as disconnected, so the hold timer is cleared even on passes that
      // skip the read.
      if (i == 0) (void)quit_held(proto::PadState{}, now);
      continue;
    }
    const std::optional<PadReading> reading = source_.read(i);
    if (!reading) slot.poll_at = now + 1s;
    const proto::PadState sample = sample_of(i, reading);
    // Checked before forwarding and before the `enabled` test, so the combination also works when
    // pads are not sent. The pass that fires sends no pad state, and slots 1 to 3 are not read.
    if (i == 0 && quit_held(sample, now)) return true;
    if (!options_.enabled) {
      // Still recorded when nothing is sent, because `last.connected` decides whether the slot is
      // read on each pass or once a second.
      slot.last = sample;
      continue;
    }
    forward(slot, sample, reading, now);
  }
  return false;
}

// Without a reading, only the pad number is set and `connected` stays 0. The swaps come before the
// quit check, so the quit mask applies to the swapped buttons.
proto::PadState PadPoller::sample_of(std::uint32_t slot, const std::optional<PadReading>& reading) const {
  proto::PadState sample;
  sample.pad = static_cast<std::uint8_t>(slot);
  if (!reading) return sample;
  std::uint16_t buttons = reading->buttons;
  if (options_.swap_ab) buttons = swap_bits(buttons, BUTTON_A, BUTTON_B);
  if (options_.swap_xy) buttons = swap_bits(buttons, BUTTON_X, BUTTON_Y);
  sample.connected = 1;
  sample.buttons = buttons;
  sample.left_trigger = reading->left_trigger;
  sample.right_trigger = reading->right_trigger;
  sample.left_x = reading->left_x;
  sample.left_y = reading->left_y;
  sample.right_x = reading->right_x;
  sample.right_y = reading->right_y;
  return sample;
}

bool PadPoller::quit_held(const proto::PadState& first_pad, os::MonotonicClock::time_point now) {
  // All bits of the mask must be down, and extra buttons do not matter: with 0x0330, 0x1330 counts
  // and 0x0130 does not. One pass without the full combination restarts the hold from zero.
  if (!first_pad.connected || (first_pad.buttons & options_.quit_mask) != options_.quit_mask) {
    quit_since_.reset();
    return false;
  }
  if (!quit_since_) quit_since_ = now;
  return now - *quit_since_ >= std::chrono::milliseconds(options_.quit_hold_ms);
}

void PadPoller::forward(Slot& slot, const proto::PadState& sample, const std::optional<PadReading>& reading,
                        os::MonotonicClock::time_point now) {
  const bool differs = !same(sample, slot.last);
  // A new packet number counts as a change even when the sample is equal, as when a button went
  // down and up again between two reads.
  const bool changed = differs || (reading && reading->packet != slot.packet);
  // True for one pass only: storing the disconnected sample in `last` below makes the next one
  // equal, so the unplug is sent once.
  const bool unplugged = differs && !sample.connected;
  // A held pad is repeated every 100 ms, so one lost packet does not leave it stuck.
  if (!unplugged && !(sample.connected && (changed || now - slot.sent_at >= 100ms))) return;
  send_(proto::PacketKind::Pad, sample.encode());
  slot.last = sample;
  slot.packet = reading ? reading->packet : 0xFFFFFFFF;
  slot.sent_at = now;
}

void pad_loop(const SendPacket& send, const std::atomic<bool>& stop, const std::function<void()>& close_window,
              PadOptions options, PadSource& source, const os::Clock& clock) {
  PadPoller poller(source, send, options, clock.now());
  while (!stop.load()) {
    // `close_window` is called only for the quit combination; a set `stop` ends the loop without
    // it.
    if (poller.pass(clock.now())) {
      close_window();
      return;
    }
    std::this_thread::sleep_for(2ms);
  }
}

void apply_rumble(std::span<const std::uint8_t> payload, PadSource& source) {
  const auto rumble = proto::Rumble::decode(payload);
  if (rumble) source.set_motors(rumble->pad, proto::motor_speed(rumble->large), proto::motor_speed(rumble->small));
}

void stop_rumble(PadSource& source) {
  for (std::uint32_t slot = 0; slot < 4; ++slot) source.set_motors(slot, 0, 0);
}

ScriptedPadSource::ScriptedPadSource(const os::Clock& clock, std::vector<Step> script)
    : clock_(clock), script_(std::move(script)) {}

// The caller must hold `mutex_`. Steps run in script order, so one that is not due yet holds back
// those after it: with steps at 500 ms and then 100 ms, both apply at 500 ms.
void ScriptedPadSource::advance() {
  const auto now = clock_.now();
  if (!start_) start_ = now;
  while (next_ < script_.size() &&
         now - *start_ >= std::chrono::milliseconds(script_[next_].at_ms)) {
    const Step& step = script_[next_++];
    if (step.slot < slots_.size()) slots_[step.slot] = step.reading;
  }
}

std::optional<PadReading> ScriptedPadSource::read(std::uint32_t slot) {
  std::lock_guard lock(mutex_);
  advance();
  if (slot >= slots_.size()) return std::nullopt;
  // Reads of an empty slot count too, which lets a caller see how often it was polled.
  ++reads_[slot];
  return slots_[slot];
}

void ScriptedPadSource::set_motors(std::uint32_t slot, std::uint16_t large, std::uint16_t small) {
  std::lock_guard lock(mutex_);
  motors_.push_back({slot, large, small});
}

void ScriptedPadSource::set(std::uint32_t slot, std::optional<PadReading> reading) {
  std::lock_guard lock(mutex_);
  if (slot < slots_.size()) slots_[slot] = reading;
}

std::array<std::uint32_t, 4> ScriptedPadSource::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<ScriptedPadSource::Motors> ScriptedPadSource::motors() const {
  std::lock_guard lock(mutex_);
  return motors_;
}

// "0,0,0x1000;500,0,off" gives two steps: a press on slot 0 at once and an unplug at 500 ms. One
// bad entry rejects the whole script, while empty text gives an empty script.
std::optional<std::vector<ScriptedPadSource::Step>> parse_pad_script(std::string_view text) {
  std::vector<ScriptedPadSource::Step> steps;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view entry = text.substr(0, end);
    // The last entry may lack its ';', and a trailing ';' adds no entry. An empty entry between
    // two ';' has no commas and fails below.
    text.remove_prefix(std::min(end + 1, text.size()));
    // If no comma is found, `first + 1` wraps to 0 and the second search fails as well, so the
    // check below catches both.
    const std::size_t first = entry.find(','), second = entry.find(',', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    const auto at = text::parse_u32(entry.substr(0, first));
    const auto slot = text::parse_u32(entry.substr(first + 1, second - first - 1));
    const std::string_view value = entry.substr(second + 1);
    if (!at || !slot || *slot > 3) return std::nullopt;
    ScriptedPadSource::Step step{*at, *slot, std::nullopt};
    if (value != "off") {
      std::optional<std::uint16_t> buttons;
      if (value.starts_with("0x")) {
        const auto parsed = text::parse_hex_u32(value.substr(2));
        if (parsed && *parsed <= 0xFFFF) buttons = static_cast<std::uint16_t>(*parsed);
      } else {
        buttons = text::parse_u16(value);
      }
      if (!buttons) return std::nullopt;
      // The step's position serves as its packet number, so a step that repeats the same buttons
      // still counts as a change in `PadPoller::forward`.
      step.reading = PadReading{static_cast<std::uint32_t>(steps.size() + 1), *buttons};
    }
    steps.push_back(step);
  }
  return steps;
}

}  // namespace zepa::client
