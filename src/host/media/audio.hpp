// The pipeline's sound thread: loopback capture of this PC's default output, sent to every
// guest as kind 11 `AudioPacket`s of at most 480 values.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/result.hpp"
#include "sound/sound.hpp"

namespace zepa::host::stream {
class Fanout;
struct Shared;
}  // namespace zepa::host::stream

namespace zepa::host::audio {

// Until `stop`: every waiting buffer is converted and sent completely (its last packet carries
// the remainder), then 2 ms of sleep when none waits. Sequence numbers start at 1. A capture
// error ends it.
Status pump(sound::Capture& capture, const std::atomic<bool>& stop,
            const std::function<void(std::span<const std::uint8_t>)>& send);

// Opens the loopback capture and pumps it into the Fanout until the shared stop flag.
Status run(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared);

// The sound thread's body: `run`, with an error printed as "[audio] stopped: {}" on standard
// error; the rest of the pipeline goes on without sound.
void thread_main(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared);

}  // namespace zepa::host::audio
