// The video thread's entry: the platform of this build, with frames going to the Fanout and
// lines to the console.
#include "host/stream/stream.hpp"

#include <fmt/format.h>

#include "host/video/capture.hpp"
#include "host/video/shards.hpp"
#include "os/console.hpp"
#include "proto/packets.hpp"

namespace zepa::host::stream {
namespace {

constexpr auto VIDEO_PACKET = proto::PacketKind::Video;

// Holds a plain reference, so the Fanout must outlive it; run keeps a shared_ptr for that.
class FanoutOutput final : public VideoOutput {
 public:
  explicit FanoutOutput(Fanout& fanout) : fanout_(fanout) {}
  std::uint32_t next_frame_id() override { return fanout_.next_frame_id(); }
  void send(std::span<const std::uint8_t> shard) override { fanout_.send(VIDEO_PACKET, shard); }
  void line(std::string_view text) override { (void)os::write_stdout(text); }
  void error_line(std::string_view text) override { (void)os::write_stderr(text); }

 private:
  Fanout& fanout_;
};

}  // namespace

// Each shard is sent from the callback as build_shards hands it over.
void send_frame(Fanout& fanout, std::uint32_t frame_id, std::uint8_t flags, std::uint64_t capture_us,
                std::span<const std::uint8_t> unit, ShardScratch& scratch, Parity parity) {
  (void)build_shards(frame_id, flags, capture_us, unit, scratch, parity,
                     [&](std::span<const std::uint8_t> shard) { fanout.send(VIDEO_PACKET, shard); });
}

void run(std::shared_ptr<Fanout> fanout, std::shared_ptr<Shared> shared, StreamParams params) {
  FanoutOutput out(*fanout);
  const os::SystemClock clock;
  auto platform = make_platform();
  // Without a platform the loop is skipped and the platform's error becomes the status.
  const Status status = platform ? run_inner(**platform, out, *shared, params, clock) : Status(fail(platform.error()));
  // The loop sets this itself when it leaves, but a failed make_platform never gets that far, and
  // the sound and cursor threads still have to be told to end.
  shared->stop.store(true);
  // Dropped on the thread that started it, and after run_inner has returned, because the loop
  // holds a reference to it.
  if (platform) platform->reset();
  if (!status) (void)os::write_stderr(fmt::format("[stream] stopped: {}\n", status.error().message));
}

}  // namespace zepa::host::stream
