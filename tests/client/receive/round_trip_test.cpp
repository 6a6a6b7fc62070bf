#include "client/receive/round_trip.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(RoundTrip, SmoothsAndTakesTheOffsetFromTheBestTrip) {
  RoundTrip trip;
  EXPECT_FALSE(trip.offset_us());
  EXPECT_FALSE(trip.latency_us(5000, 100));

  // 10 ms there and back; the host's clock is 1 s ahead: offset = host - (sent + rtt/2).
  trip.pong(20'000, 10'000, 1'015'000);
  EXPECT_FLOAT_EQ(trip.smoothed_ms(), 10.0f);  // the first pong sets it outright
  EXPECT_EQ(trip.offset_us(), 1'000'000);
  EXPECT_EQ(trip.best_us(), 10'000u);

  // A slower trip is smoothed in but does not replace the offset.
  trip.pong(70'000, 40'000, 2'000'000);
  EXPECT_FLOAT_EQ(trip.smoothed_ms(), 0.8f * 10.0f + 0.2f * 30.0f);
  EXPECT_EQ(trip.offset_us(), 1'000'000);

  // Once aged twice (40 ms), a 30 ms trip is good enough again.
  trip.age();
  trip.age();
  EXPECT_EQ(trip.best_us(), 40'000u);
  trip.pong(130'000, 100'000, 1'115'000 + 500'000);
  EXPECT_EQ(trip.offset_us(), 1'500'000);
  EXPECT_EQ(trip.best_us(), 30'000u);
}

TEST(RoundTrip, EchoFromTheFutureIsAZeroTrip) {
  RoundTrip trip;
  trip.pong(1'000, 5'000, 9'000);
  EXPECT_FLOAT_EQ(trip.smoothed_ms(), 0.0f);
  EXPECT_EQ(trip.best_us(), 0u);
  EXPECT_EQ(trip.offset_us(), 4'000);
  // A host clock behind the player's gives a negative offset.
  RoundTrip behind;
  behind.pong(2'000, 1'000, 500);
  EXPECT_EQ(behind.offset_us(), -1'000);
}

TEST(RoundTrip, AgingSaturatesAtNone) {
  RoundTrip trip;
  trip.age();
  EXPECT_EQ(trip.best_us(), RoundTrip::NONE);
  trip.pong(RoundTrip::NONE / 2 + 2, 0, 0);
  trip.age();
  EXPECT_EQ(trip.best_us(), RoundTrip::NONE);
}

TEST(RoundTrip, LatencyKeepsOnlyPlausibleValues) {
  RoundTrip trip;
  trip.pong(2'000, 0, 101'000);  // offset 100 ms
  struct Case {
    std::uint64_t now, capture;
    std::optional<std::int64_t> latency;
  } cases[] = {
      {10'000, 105'000, 5'000},
      {10'000, 110'000, 0},
      {10'000, 110'001, std::nullopt},  // negative
      {10'000 + 1'999'999, 110'000, 1'999'999},
      {10'000 + 2'000'000, 110'000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture);
    EXPECT_EQ(trip.latency_us(c.now, c.capture), c.latency);
  }
}

}  // namespace
}  // namespace zepa::client
