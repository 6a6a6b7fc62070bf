/*
 * Drains a sound capture into packets by polling it until told to stop or a read fails.
 */
#include "host/media/audio.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "sound/pcm.hpp"

namespace zepa::host::audio {

Status pump(sound::Capture& capture, const std::atomic<bool>& stop,
            const std::function<void(std::span<const std::uint8_t>)>& send) {
  const std::uint32_t rate = capture.format().rate;
  std::uint32_t sequence = 0;
  std::vector<std::int16_t> samples;
  while (!stop.load()) {
    // The stop flag is not read in here, so a stop takes effect once no buffer is waiting.
    for (;;) {
      samples.clear();
      auto more = capture.read(samples);
      if (!more) return fail(more.error());
      if (!*more) break;
      sound::packetise(samples, rate, sequence, send);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ok();
}

}  // namespace zepa::host::audio
