// The player's once-a-second statistics: the counters the receive loop gathers and the three
// texts made from them (window title, overlay text and the "@stats" status line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zepa::client {

// Reset after every statistics second.
struct SecondCounters {
  std::uint64_t video_bytes = 0;
  std::int64_t latency_sum_us = 0;
  std::uint32_t latency_samples = 0;
  std::uint64_t decode_sum_us = 0;
  std::uint32_t decoded = 0;
};

struct StatsInput {
  SecondCounters counters;
  float elapsed_s = 1.0f;
  std::uint32_t width = 0, height = 0;
  std::string codec;
  float smoothed_rtt_ms = 0.0f;
  std::uint64_t lost = 0, repaired = 0;
};

struct StatsTexts {
  std::string title;                      // "ZEPA - waiting for video..." before any frame
  std::string overlay;                    // empty when nothing was decoded
  std::optional<std::string> stats_line;  // only when something was decoded; no line feed
};

StatsTexts make_stats(const StatsInput& input);

}  // namespace zepa::client
