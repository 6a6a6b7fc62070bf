// The cursor thread bound to the pipeline's shared record and the Fanout; apart from the
// loop so that the loop's tests need neither.
#include <thread>

#include "host/media/cursor.hpp"
#include "host/stream/stream.hpp"
#include "proto/packets.hpp"

namespace zepa::host::cursor {

void thread_main(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared) {
  const os::SystemClock clock;
  LoopIo io;
  io.poll = poll;
  io.render = render;
  io.mapping = [&] {
    std::lock_guard lock(shared->mapping_mutex);
    return std::pair{shared->mapping.frame_in_screen_pixels(), shared->mapping.valid};
  };
  io.send = [&](std::span<const std::uint8_t> payload) { fanout->send(proto::PacketKind::Cursor, payload); };
  io.stopped = [&] { return shared->stop.load(); };
  io.sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
  io.clock = &clock;
  loop(io);
}

}  // namespace zepa::host::cursor
