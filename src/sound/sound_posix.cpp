// Native stand-ins for the sound devices: recording outputs that drain on a simulated
// playback clock, and a scripted capture source.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>

#include "core/text.hpp"
#include "core/wire.hpp"
#include "os/env.hpp"
#include "os/sim_words.hpp"
#include "sound/backend.hpp"
#include "sound/sim.hpp"

namespace zepa::sound {
namespace {

const os::SystemClock SYSTEM_CLOCK;

struct SimState {
  std::mutex mutex;
  const os::Clock* clock = &SYSTEM_CLOCK;
  std::deque<sim::Write> writes;
};

SimState& state() {
  static SimState s;
  return s;
}

// Takes the state's mutex itself, which is not recursive, so no caller may hold it.
os::MonotonicClock::time_point sim_now() {
  std::lock_guard lock(state().mutex);
  return state().clock->now();
}

// Whole frames between two times, rounded down: 10 ms at 48000 Hz gives 480. A clock that stands
// still or steps back gives 0. The product needs 128 bits, as nanoseconds times 48000 outgrow 64
// bits after about four and a half days.
std::uint64_t frames_between(os::MonotonicClock::time_point from, os::MonotonicClock::time_point to,
                             std::uint32_t rate) {
  if (to <= from) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * rate / 1'000'000'000);
}

// No thread drains the queue: its length is worked out on demand from the count at the last write
// and the time since.
class SimOutput final : public OutputStream {
 public:
  SimOutput(std::string device, std::uint32_t rate)
      : device_(std::move(device)), rate_(rate), since_(sim_now()) {}

  std::uint32_t buffer_frames() const override { return rate_ / 10; }

  std::optional<std::uint32_t> padding() override { return static_cast<std::uint32_t>(queued_at(sim_now())); }

  // Settles what has drained, adds the new frames and counts from now on. With 720 frames queued
  // at 48000 Hz, a write of 240 frames 10 ms later leaves 720 - 480 + 240 = 480. The buffer size
  // is not enforced here; plan_play checks it beforehand.
  void write(std::uint32_t silence, std::span<const std::uint8_t> samples) override {
    const auto now = sim_now();
    queued_ = queued_at(now) + silence + samples.size() / 4;
    since_ = now;
    std::lock_guard lock(state().mutex);
    auto& writes = state().writes;
    writes.push_back({device_, rate_, silence, static_cast<std::uint32_t>(samples.size() / 4)});
    if (writes.size() > sim::RECORDED_WRITES) writes.pop_front();
  }

 private:
  std::uint64_t queued_at(os::MonotonicClock::time_point now) const {
    const std::uint64_t played = frames_between(since_, now, rate_);
    return played >= queued_ ? 0 : queued_ - played;
  }

  std::string device_;
  std::uint32_t rate_;
  std::uint64_t queued_ = 0;
  os::MonotonicClock::time_point since_;
};

// Ids count the kept names only, so "A;;B" gives sim:0 and sim:1.
std::vector<Output> sim_outputs() {
  const std::string names =
      os::get_env("ZEPA_SIM_OUTPUTS").value_or("Speakers (ZEPA Sim Audio);CABLE Input (ZEPA Sim Cable)");
  std::vector<Output> outputs;
  for (const std::string_view name : text::split(names, ';'))
    if (!name.empty()) outputs.push_back({"sim:" + std::to_string(outputs.size()), std::string(name)});
  return outputs;
}

struct Script {
  MixFormat format{48000, 2, 8, 32};
  std::uint32_t frames = 480;
  std::uint32_t silent_every = 0;
  std::uint32_t lose_after = 0;
  std::uint32_t tone_hz = 440;
};

Script parse_script(const std::string& words, Script script) {
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  for (const auto& [key, value] : os::sim_words(words)) {
    if (key == "rate") script.format.rate = clamp32(value);
    if (key == "channels") script.format.channels = clamp32(value);
    if (key == "bits") script.format.bits = clamp32(value);
    if (key == "frames") script.frames = clamp32(value);
    if (key == "silent") script.silent_every = clamp32(value);
    if (key == "lose") script.lose_after = clamp32(value);
    if (key == "tone") script.tone_hz = clamp32(value);
  }
  // Derived last so that it fits channels and bits whatever the order of the words: 2 channels of
  // 16 bits give 4 bytes.
  script.format.block_align = script.format.channels * script.format.bits / 8;
  return script;
}

class SimCapture final : public Capture {
 public:
  explicit SimCapture(Script script) : script_(script), start_(sim_now()) {}

  const MixFormat& format() const override { return script_.format; }

  // Hands out one buffer per call while fewer were delivered than the clock has made due, so a
  // late reader catches up over several calls. At 48000 Hz and 480 frames, three buffers are due
  // 35 ms after the start.
  Result<bool> read(std::vector<std::int16_t>& out) override {
    // Tested before the clock: with lose=3, the read after the third buffer fails even when no
    // other buffer is due.
    if (script_.lose_after != 0 && count_ >= script_.lose_after) {
      return fail("audio capture: the audio endpoint device has been unplugged (0x88890004)", 0x88890004L);
    }
    // Zero frames would divide by zero on the next line; a zero rate makes nothing due.
    if (script_.format.rate == 0 || script_.frames == 0) return false;
    const std::uint64_t due = frames_between(start_, sim_now(), script_.format.rate) / script_.frames;
    if (count_ >= due) return false;
    ++count_;
    // Counted from 1, so silent=3 flags the third and sixth buffers. These skip `render`, so the
    // tone resumes where it stopped.
    const bool silent = script_.silent_every != 0 && count_ % script_.silent_every == 0;
    const std::vector<std::uint8_t> bytes = silent ? std::vector<std::uint8_t>{} : render();
    append_captured(bytes, script_.frames, silent, script_.format, out);
    return true;
  }

 private:
  // The phase runs on across buffers, so the sine has no jump where they meet. Each channel gets
  // the same value, at a quarter of full scale; widths other than 16 and 32 bits keep the initial
  // zeros.
  std::vector<std::uint8_t> render() {
    const MixFormat& f = script_.format;
    std::vector<std::uint8_t> bytes(std::size_t{script_.frames} * f.block_align, 0);
    for (std::uint32_t i = 0; i < script_.frames; ++i, ++phase_) {
      const double x = 0.25 * std::sin(2 * std::numbers::pi * script_.tone_hz * static_cast<double>(phase_) / f.rate);
      for (std::uint32_t c = 0; c < f.channels; ++c) {
        const std::size_t at = std::size_t{i} * f.block_align + std::size_t{c} * f.bits / 8;
        if (f.bits == 16) {
          wire::put(std::span<std::uint8_t>(bytes), at, static_cast<std::int16_t>(x * 32767));
        } else if (f.bits == 32) {
          const float v = static_cast<float>(x);
          std::memcpy(bytes.data() + at, &v, sizeof v);
        }
      }
    }
    return bytes;
  }

  Script script_;
  os::MonotonicClock::time_point start_;
  std::uint64_t count_ = 0;
  std::uint64_t phase_ = 0;
};

}  // namespace

namespace sim {
// Keeps the pointer, so the clock must outlive its use here.
void set_clock(const os::Clock* clock) {
  std::lock_guard lock(state().mutex);
  state().clock = clock != nullptr ? clock : &SYSTEM_CLOCK;
}

std::vector<Write> writes() {
  std::lock_guard lock(state().mutex);
  return {state().writes.begin(), state().writes.end()};
}

void clear_writes() {
  std::lock_guard lock(state().mutex);
  state().writes.clear();
}
}  // namespace sim

namespace backend {
std::vector<Output> list_outputs() { return sim_outputs(); }

Result<std::unique_ptr<OutputStream>> open_output(std::uint32_t rate, const Output* endpoint) {
  const auto outputs = sim_outputs();
  if (endpoint == nullptr) {
    if (outputs.empty()) return fail("no sound output: element not found (0x80070490)", 0x80070490L);
    return std::unique_ptr<OutputStream>(std::make_unique<SimOutput>(outputs.front().name, rate));
  }
  for (const Output& output : outputs) {
    if (output.id == endpoint->id) return std::unique_ptr<OutputStream>(std::make_unique<SimOutput>(output.name, rate));
  }
  return fail("sound output is gone: element not found (0x80070490)", 0x80070490L);
}
}  // namespace backend

Result<std::unique_ptr<Capture>> open_capture(Source source, const std::function<void(const std::string&)>& on_endpoint) {
  const bool mic = source == Source::Microphone;
  const auto words = os::get_env(mic ? "ZEPA_SIM_MIC" : "ZEPA_SIM_SOUND");
  // An unset variable is not "none": it runs on the defaults. The test comes before `on_endpoint`,
  // so a missing device is not announced.
  if (words == "none") return fail("no sound device: element not found (0x80070490)", 0x80070490L);
  Script defaults;
  // The microphone defaults to mono float and a tone of 0, which gives buffers of zeros that are
  // not flagged silent.
  if (mic) {
    defaults.format = {48000, 1, 4, 32};
    defaults.tone_hz = 0;
  }
  if (on_endpoint) on_endpoint(mic ? "Microphone (ZEPA Sim Audio)" : "Speakers (ZEPA Sim Audio)");
  return std::unique_ptr<Capture>(std::make_unique<SimCapture>(parse_script(words.value_or(""), defaults)));
}

}  // namespace zepa::sound
