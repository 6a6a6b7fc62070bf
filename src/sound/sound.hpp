// Sound devices: playing 16-bit stereo PCM with a short queue (`AudioOut`), finding an output
// by name, capturing the default output's mix (loopback) or the microphone, and the player's
// microphone thread. Windows uses Core Audio in shared mode; the native stand-ins are a
// scripted capture source (ZEPA_SIM_SOUND, ZEPA_SIM_MIC) and recording outputs on a
// simulated playback clock (ZEPA_SIM_OUTPUTS; see sound/sim.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "sound/pcm.hpp"

namespace zepa::sound {

// An active render endpoint: the system's id for it and its friendly name.
struct Output {
  std::string id;
  std::string name;
};

// What to do with a packet of `frames` frames when `padding` frames are still queued in a
// buffer of `buffer_frames`: drop it when more than 60 ms is queued or it does not fit whole,
// and lead it with 10 ms of silence when the queue ran dry.
struct PlayPlan {
  bool drop = false;
  std::uint32_t silence = 0;  // frames of zeros written before the packet
};
PlayPlan plan_play(std::uint32_t padding, std::uint32_t buffer_frames, std::uint32_t rate, std::uint32_t frames);

// The backend half of an output stream (one per platform).
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::uint32_t buffer_frames() const = 0;
  // Frames still queued, or nothing when the system cannot say.
  virtual std::optional<std::uint32_t> padding() = 0;
  // Queues `silence` frames of zeros, then whole frames of `samples`; errors are ignored.
  virtual void write(std::uint32_t silence, std::span<const std::uint8_t> samples) = 0;
};

// One output stream of 16-bit stereo at `rate` Hz, started at creation, released with the
// record. Used by one thread at a time.
class AudioOut {
 public:
  // Without an endpoint the default output (console role) plays. A rate of
  // 0, or one whose byte rate does not fit 32 bits, is refused.
  static Result<AudioOut> open(std::uint32_t rate, const Output* endpoint = nullptr);

  // Queues whole frames (4 bytes each; a remainder is ignored) under the queue policy.
  // Never fails visibly: what cannot be queued is dropped.
  void play(std::span<const std::uint8_t> samples);
  std::uint32_t rate() const { return rate_; }

  // For the backends and for tests that play into a stream of their own.
  AudioOut(std::unique_ptr<OutputStream> stream, std::uint32_t rate) : stream_(std::move(stream)), rate_(rate) {}

 private:
  std::unique_ptr<OutputStream> stream_;
  std::uint32_t rate_;
};

// Active render endpoints whose name contains `text` (both lower-cased, not only in ASCII, as
// endpoint names follow the system's language): the first one, or
// nothing for an empty text, no match or a failed enumeration.
std::optional<Output> find_output(const std::string& text);
// The first of `outputs` matching as above; pure, for the backends and tests.
std::optional<Output> match_output(const std::vector<Output>& outputs, const std::string& text);

// A started capture stream in the endpoint's mix format. Owned by one thread.
class Capture {
 public:
  virtual ~Capture() = default;
  virtual const MixFormat& format() const = 0;
  // Appends the next waiting buffer as stereo values (two per frame); false when no buffer
  // waits. An error means the device is gone.
  virtual Result<bool> read(std::vector<std::int16_t>& out) = 0;
};

enum class Source { Loopback, Microphone };

// Loopback of the default output (console role), or the default communications microphone.
// `on_endpoint` gets the endpoint's friendly name (empty when unreadable) once it is found,
// before the stream is set up. Initialises COM for this thread (multithreaded) on Windows.
Result<std::unique_ptr<Capture>> open_capture(Source source,
                                              const std::function<void(const std::string&)>& on_endpoint = {});

// The microphone loop: collect, cut into 10 ms chunks, send; sleeps 3 ms per pass and returns
// when `stop` is raised. The tone replaces what was captured (ZEPA_MIC_TONE).
Status mic_loop(Capture& capture, const std::atomic<bool>& stop, bool tone,
                const std::function<void(std::span<const std::uint8_t>)>& send);

// The player's microphone thread: opens the microphone, prints "Microphone: {}" and
// "@mic name={}", then runs `mic_loop` with the tone when ZEPA_MIC_TONE exists. `send` seals
// each payload as kind 19.
Status record_mic(const std::atomic<bool>& stop, const std::function<void(std::span<const std::uint8_t>)>& send);

}  // namespace zepa::sound
