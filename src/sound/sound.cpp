/*
 * Decides how received sound is queued and runs the microphone's sending loop, leaving the devices
 * to the backend. A played packet passes through the plan, which looks at how much is still
 * queued, before it reaches the stream. Microphone samples go from the capture straight into the
 * chunker's list and leave as finished payloads. The microphone must be open before its loop
 * starts, since the chunk size comes from its mix rate.
 */
#include "sound/sound.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "core/text.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "sound/backend.hpp"

namespace zepa::sound {

// At 48000 Hz the limit is 2880 frames: a padding of 2880 may pass, 2881 is dropped. An empty
// queue adds 480 frames of silence, so a 240-frame packet then needs 720 free.
PlayPlan plan_play(std::uint32_t padding, std::uint32_t buffer_frames, std::uint32_t rate, std::uint32_t frames) {
  const std::uint64_t limit = std::uint64_t{rate} * 60 / 1000;
  if (padding > limit) return {true, 0};
  const std::uint32_t silence = padding == 0 ? rate / 100 : 0;
  const std::uint64_t needed = std::uint64_t{frames} + silence;
  // The first test keeps the unsigned subtraction from wrapping.
  if (padding > buffer_frames || buffer_frames - padding < needed) return {true, 0};
  return {false, silence};
}

Result<AudioOut> AudioOut::open(std::uint32_t rate, const Output* endpoint) {
  // The stream's byte rate is 4 x rate in 32 bits; the rate may come from a peer's packet.
  if (rate == 0 || std::uint64_t{rate} * 4 > UINT32_MAX) return fail(fmt::format("cannot play sound at {} Hz", rate));
  auto stream = backend::open_output(rate, endpoint);
  if (!stream) return fail(stream.error());
  return AudioOut(std::move(*stream), rate);
}

void AudioOut::play(std::span<const std::uint8_t> samples) {
  const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() / 4, UINT32_MAX / 2));
  if (frames == 0) return;
  const auto padding = stream_->padding();
  if (!padding) return;
  const PlayPlan plan = plan_play(*padding, stream_->buffer_frames(), rate_, frames);
  if (plan.drop) return;
  stream_->write(plan.silence, samples.first(std::size_t{frames} * 4));
}

std::optional<Output> match_output(const std::vector<Output>& outputs, const std::string& text) {
  const std::string wanted = text::lower(text);
  // An empty search text would be found in every name and pick the first output.
  if (wanted.empty()) return std::nullopt;
  for (const Output& output : outputs) {
    if (text::lower(output.name).find(wanted) != std::string::npos) return output;
  }
  return std::nullopt;
}

std::optional<Output> find_output(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return match_output(backend::list_outputs(), text);
}

Status mic_loop(Capture& capture, const std::atomic<bool>& stop, bool tone,
                const std::function<void(std::span<const std::uint8_t>)>& send) {
  MicChunker chunker(capture.format().rate, tone);
  while (!stop.load()) {
    // Drains the waiting buffers before cutting; `stop` is not looked at again until the drain and
    // the flush are done.
    for (;;) {
      auto more = capture.read(chunker.samples());
      if (!more) return fail(more.error());
      if (!*more) break;
    }
    chunker.flush(send);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return ok();
}

Status record_mic(const std::atomic<bool>& stop, const std::function<void(std::span<const std::uint8_t>)>& send) {
  auto capture = open_capture(Source::Microphone, [](const std::string& name) {
    os::write_stdout(fmt::format("Microphone: {}\n", name));
    os::write_stdout(fmt::format("@mic name={}\n", name));
  });
  if (!capture) return fail(capture.error());
  const bool tone = os::get_env("ZEPA_MIC_TONE").has_value();
  return mic_loop(**capture, stop, tone, send);
}

}  // namespace zepa::sound
