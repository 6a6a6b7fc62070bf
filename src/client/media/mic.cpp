/*
 * Decides whether the microphone is shared and records it on its own thread, sending each block as
 * a packet.
 */
#include "client/media/mic.hpp"

#include <span>

#include "client/status.hpp"
#include "sound/sound.hpp"

namespace zepa::client {

bool wants_microphone(const Options& options, bool invite) {
  return options.mic && !options.view_only && (!invite || options.trusted);
}

std::thread start_microphone(std::shared_ptr<const std::atomic<bool>> stop, SendPacket send) {
  // The thread owns `stop` and `send`, so both outlive the caller's copies. The caller must join
  // or detach the returned thread.
  std::thread thread([stop = std::move(stop), send = std::move(send)] {
    const Status recorded = sound::record_mic(
        *stop, [&send](std::span<const std::uint8_t> payload) { send(proto::PacketKind::Microphone, payload); });
    if (recorded) return;
    (void)status::warn(status::mic_failed(recorded.error().message));
    (void)status::say(status::MIC_ERROR);
  });
  (void)status::say(status::MIC_ON);
  return thread;
}

}  // namespace zepa::client
