#include "client/receive/adaptive.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zepa::client {
namespace {

using namespace std::chrono_literals;
using TimePoint = Adaptive::TimePoint;

const TimePoint START = TimePoint(1000h);

// One pass of the receive loop: optional delay samples first, then the tick.
struct Step {
  std::chrono::milliseconds at;
  std::uint32_t losses;
  std::vector<std::int64_t> delays;
  std::optional<std::uint32_t> sent;  // the rate a tick sends, if any
  bool changed = false;
};

void run(Adaptive& adaptive, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    for (std::int64_t delay : step.delays) adaptive.delay_sample(delay);
    const auto update = adaptive.tick(START + step.at, step.losses);
    ASSERT_EQ(update.has_value(), step.sent.has_value());
    if (update) {
      EXPECT_EQ(update->kbps, *step.sent);
      EXPECT_EQ(update->changed, step.changed);
    }
  }
}

TEST(Adaptive, LimitsFollowTheSessionBitrate) {
  struct Case {
    std::uint32_t mbps, maximum, floor;
  } cases[] = {{20, 20000, 3333}, {10, 10000, 3000}, {2, 2000, 2000}, {100, 100000, 16666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mbps);
    const Adaptive adaptive(c.mbps, START);
    EXPECT_EQ(adaptive.maximum(), c.maximum);
    EXPECT_EQ(adaptive.rate(), c.maximum);
    EXPECT_EQ(adaptive.floor(), c.floor);
  }
}

TEST(Adaptive, LossLowersOncePer700msThenClimbsBack) {
  Adaptive adaptive(20, START);
  run(adaptive, {
                    {200ms, 0, {}, std::nullopt},       // under 500 ms: no tick at all
                    {500ms, 1, {}, 14000, true},         // first loss lowers at once
                    {1000ms, 2, {}, std::nullopt},       // 500 ms after the decrease: kept
                    {1500ms, 3, {}, 9800, true},         // 1000 ms after: lowered again
                    {2000ms, 3, {}, std::nullopt},       // good tick 1
                    {2500ms, 3, {}, std::nullopt},       // good tick 2
                    {3000ms, 3, {}, std::nullopt},       // good tick 3
                    {3500ms, 3, {}, 11280, true},        // 4th good tick: first increase
                    {4000ms, 3, {}, std::nullopt},
                    {4500ms, 3, {}, 12908, true},        // then every second
                    {5000ms, 3, {}, std::nullopt},
                    {5500ms, 3, {}, 14698, true},
                    {6000ms, 3, {}, std::nullopt},
                    {6500ms, 3, {}, 16667, true},
                    {7000ms, 3, {}, std::nullopt},
                    {7500ms, 3, {}, 18833, true},
                    {8000ms, 3, {}, std::nullopt},
                    {8500ms, 3, {}, 20000, true},        // capped at the maximum
                    {9500ms, 3, {}, std::nullopt},
                    {10000ms, 3, {}, std::nullopt},
                    {10500ms, 3, {}, std::nullopt},      // exactly 2 s is not yet more than 2 s
                    {11000ms, 3, {}, 20000, false},      // resent unchanged
                    {13000ms, 3, {}, std::nullopt},
                    {13500ms, 3, {}, 20000, false},
                });
}

TEST(Adaptive, FirstTickSendsTheStartingRate) {
  Adaptive adaptive(10, START);
  run(adaptive, {{500ms, 0, {}, 10000, false}, {1000ms, 0, {}, std::nullopt}, {1500ms, 1, {}, 7000, true}});
}

TEST(Adaptive, QueueingFrom13msIsCongestion) {
  struct Case {
    std::int64_t delay;
    std::optional<std::uint32_t> sent;
  } cases[] = {{1000 + 12999, std::nullopt}, {1000 + 13000, 14000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    Adaptive adaptive(20, START);
    // The first tick sends the starting rate; the base delay is learned there.
    run(adaptive, {{500ms, 0, {1000}, 20000, false}, {1000ms, 0, {c.delay, c.delay + 5}, c.sent, c.sent.has_value()}});
  }
}

TEST(Adaptive, NeverBelowTheFloorAndSilentThere) {
  Adaptive adaptive(20, START);
  std::uint32_t losses = 0;
  std::vector<std::uint32_t> rates;
  for (int i = 1; i <= 20; ++i) {
    const auto update = adaptive.tick(START + i * 800ms, ++losses);
    if (update && update->changed) rates.push_back(update->kbps);
  }
  EXPECT_EQ(rates, (std::vector<std::uint32_t>{14000, 9800, 6860, 4802, 3361, 3333}));
  const auto line = RateUpdate{3333, true, 1, 0}.line();
  EXPECT_EQ(line, "@rate mbps=3.3 lost=1 queue=0");
}

TEST(Adaptive, SmallBitrateNeverMoves) {
  Adaptive adaptive(2, START);
  run(adaptive, {{500ms, 1, {}, 2000, false}, {1500ms, 2, {}, std::nullopt}, {2500ms, 2, {}, std::nullopt},
                 {3000ms, 2, {}, 2000, false}, {4000ms, 2, {}, std::nullopt}});
}

TEST(Adaptive, BaseDelayIsRelearnedAfter20Seconds) {
  Adaptive adaptive(20, START);
  // The path becomes 30 ms slower for good after the first tick: queueing until the minimum is
  // learned anew (at the first tick more than 20 s after the start), then the rate climbs.
  std::vector<std::pair<long, std::uint32_t>> changes;
  for (auto at = 500ms; at <= 23000ms; at += 500ms) {
    adaptive.delay_sample(at == 500ms ? 1000 : 31000);
    const auto update = adaptive.tick(START + at, 0);
    if (update && update->changed) changes.emplace_back(at.count(), update->kbps);
  }
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2].second, 3333u);  // decreased down to the floor
  EXPECT_LE(changes[changes.size() - 2].first, 20500);
  EXPECT_EQ(changes.back(), (std::pair<long, std::uint32_t>{22500, 4166}));
}

}  // namespace
}  // namespace zepa::client
