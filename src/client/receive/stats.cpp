/*
 * Turns one interval's sums into rates and averages, then formats the same figures for three
 * different readers.
 */
#include "client/receive/stats.hpp"

#include "client/status.hpp"

#include <fmt/format.h>

namespace zepa::client {

StatsTexts make_stats(const StatsInput& input) {
  const SecondCounters& c = input.counters;
  StatsTexts texts;
  // Returning here also keeps the averages below from dividing by zero.
  if (c.decoded == 0) {
    texts.title = std::string(status::WAITING_TITLE);
    return texts;
  }
  const float e = input.elapsed_s;
  const float fps = static_cast<float>(c.decoded) / e;
  // Bytes to megabits per second: 2,500,000 bytes in 1 s give 20.
  const float mbps = static_cast<float>(c.video_bytes) * 8.0f / 1'000'000.0f / e;
  const float decode = static_cast<float>(c.decode_sum_us) / static_cast<float>(c.decoded) / 1000.0f;
  // Half the round trip serves as the estimate for one direction.
  const float network = input.smoothed_rtt_ms * 0.5f;
  std::optional<float> latency;
  if (c.latency_samples > 0) {
    latency = static_cast<float>(c.latency_sum_us) / static_cast<float>(c.latency_samples) / 1000.0f;
  }
  const std::string latency_text = latency ? fmt::format("{:.1f} ms", *latency) : "-";
  texts.title = status::title(status::Title{input.width, input.height, input.codec, fps, mbps, latency_text, decode,
                                            network, input.lost, input.repaired});
  // A missing latency is -1 in this line, while the title and the overlay show a dash.
  texts.stats_line =
      status::stats(status::Stats{fps, mbps, latency.value_or(-1.0f), decode, network, input.lost, input.codec});
  texts.overlay = fmt::format("{:.0f} fps   {}   {:.1f} Mbps   {}", fps, latency ? latency_text : "- ms", mbps,
                              input.codec);
  return texts;
}

}  // namespace zepa::client
