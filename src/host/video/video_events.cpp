/*
 * Runs the encoder's event loop and sends its finished frames as shards. A request for input goes
 * over the channel to the video thread; finished output goes to send_unit, which numbers it,
 * splits it and adds to the shared counters. Leaving the loop sets `stop` before closing the
 * channel, so a video thread woken by the close already finds the flag set.
 */
#include "host/video/video_events.hpp"

#include <fmt/format.h>

#include "host/video/shards.hpp"
#include "os/env.hpp"

namespace zepa::host::stream {

namespace {

void send_unit(EventThreadArgs& a, encoder::AccessUnit& unit, std::vector<std::uint8_t>& header,
               ShardScratch& scratch) {
  if (unit.keyframe && !has_parameter_sets(unit.bytes, a.hevc)) {
    // Fetched at the first keyframe that lacks parameter sets, then reused, since the buffer
    // belongs to run_events and outlives this call.
    if (header.empty()) header = a.encoder->sequence_header();
    unit.bytes.insert(unit.bytes.begin(), header.begin(), header.end());
  }
  const std::uint32_t id = a.out->next_frame_id();
  const auto fec = os::get_env("ZEPA_FEC");
  const Parity parity = parity_for(fec ? std::optional<std::string_view>(*fec) : std::nullopt,
                                   a.shared->fec_default.load());
  const std::uint8_t flags = (unit.keyframe ? proto::SHARD_KEYFRAME : 0) | (a.hevc ? proto::SHARD_HEVC : 0) |
                             (a.full_colour ? proto::SHARD_FULL_COLOUR : 0);
  const std::size_t sent = build_shards(id, flags, unit.time_us, unit.bytes, scratch, parity,
                                        [&](std::span<const std::uint8_t> shard) { a.out->send(shard); });
  a.shared->frames.fetch_add(1);
  a.shared->bytes.fetch_add(sent);
}

}  // namespace

void run_events(EventThreadArgs a) {
  ShardScratch scratch;
  std::vector<std::uint8_t> header;
  for (bool first = true;; first = false) {
    // The first pass skips the test, so one event is fetched even if `stop` is already set.
    if (!first && a.shared->stop.load()) break;
    auto event = a.encoder->next_event();
    if (!event) break;
    if (*event == encoder::Event::NeedInput) {
      if (!a.channel->send(InputRequest{})) break;
    } else if (*event == encoder::Event::HaveOutput) {
      auto unit = a.encoder->take_output();
      if (!unit) {
        a.out->error_line(fmt::format("[stream] encoder output error: {}\n", unit.error().message));
        break;
      }
      if (*unit) send_unit(a, **unit, header, scratch);
    } else if (*event == encoder::Event::DrainComplete) {
      break;
    }
  }
  a.shared->stop.store(true);
  a.channel->close();
}

}  // namespace zepa::host::stream
