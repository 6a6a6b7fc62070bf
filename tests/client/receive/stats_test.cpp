/*
 * Checks the exact texts that make_stats builds from a period's counters for the title, the
 * overlay and the @stats line.
 */
#include "client/receive/stats.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(Stats, WaitingForVideoBeforeAnyFrame) {
  const StatsTexts texts = make_stats({});
  EXPECT_EQ(texts.title, "ZEPA - waiting for video...");
  EXPECT_EQ(texts.overlay, "");
  EXPECT_FALSE(texts.stats_line);
}

TEST(Stats, TextsOfADecodedSecond) {
  StatsInput input;
  // 2,500,000 bytes in 1 s are 20.0 Mbps, and 60 * 1500 us over 60 samples is 1.5 ms. The network
  // figure is half the 3.0 ms round trip.
  input.counters = {2'500'000, 60 * 1500, 60, 60 * 800, 60};
  input.elapsed_s = 1.0f;
  input.width = 1920;
  input.height = 1080;
  input.codec = "HEVC";
  input.smoothed_rtt_ms = 3.0f;
  input.lost = 2;
  input.repaired = 7;
  const StatsTexts texts = make_stats(input);
  EXPECT_EQ(texts.title,
            "ZEPA  1920x1080 HEVC  60 fps  20.0 Mbps  |  capture-to-screen 1.5 ms  (decode 0.8 ms, network 1.5 ms)  "
            "lost 2  repaired 7");
  EXPECT_EQ(texts.stats_line, "@stats fps=60 mbps=20.0 latency=1.5 decode=0.8 net=1.5 lost=2 codec=HEVC");
  EXPECT_EQ(texts.overlay, "60 fps   1.5 ms   20.0 Mbps   HEVC");

  // Without samples there is no average: the @stats line says -1.0, the others a dash. Twice the
  // time halves the rates.
  input.counters.latency_samples = 0;
  input.elapsed_s = 2.0f;
  const StatsTexts no_latency = make_stats(input);
  EXPECT_EQ(no_latency.stats_line, "@stats fps=30 mbps=10.0 latency=-1.0 decode=0.8 net=1.5 lost=2 codec=HEVC");
  EXPECT_EQ(no_latency.overlay, "30 fps   - ms   10.0 Mbps   HEVC");
  EXPECT_NE(no_latency.title.find("capture-to-screen -  (decode"), std::string::npos);
}

}  // namespace
}  // namespace zepa::client
