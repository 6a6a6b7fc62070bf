// Kept apart from the pump so that code and tests using only the pump do not need the Fanout.
#include <fmt/format.h>

#include "host/media/audio.hpp"
#include "host/stream/stream.hpp"
#include "os/console.hpp"
#include "proto/packets.hpp"

namespace zepa::host::audio {

Status run(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared) {
  auto capture = sound::open_capture(sound::Source::Loopback);
  if (!capture) return fail(capture.error());
  return pump(**capture, shared->stop,
              [&](std::span<const std::uint8_t> payload) { fanout->send(proto::PacketKind::Audio, payload); });
}

void thread_main(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared) {
  const Status status = run(std::move(fanout), std::move(shared));
  if (!status) os::write_stderr(fmt::format("[audio] stopped: {}\n", status.error().message));
}

}  // namespace zepa::host::audio
