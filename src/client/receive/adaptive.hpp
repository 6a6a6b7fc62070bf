// The player's rate control: every 500 ms it lowers, raises or keeps the bitrate it asks the
// host for, from the frames given up as lost and from queueing delay (the growth of the
// one-way delay of complete frames over its running minimum). Used by the receive thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/clock.hpp"

namespace zepa::client {

// What a tick wants sent: the rate in kbps, and whether it changed (then `line` is printed).
struct RateUpdate {
  std::uint32_t kbps = 0;
  bool changed = false;
  std::uint32_t new_losses = 0;
  std::int64_t queue_ms = 0;

  // "@rate mbps=... lost=... queue=..." (no line feed).
  std::string line() const;
};

class Adaptive {
 public:
  using TimePoint = os::MonotonicClock::time_point;

  // `mbps` is the session's bitrate in whole Mbit/s.
  Adaptive(std::uint32_t mbps, TimePoint now);

  // A frame became complete: `delay_us` is the player's clock minus the frame's capture time
  // (an unknown constant offset included, which cancels out).
  void delay_sample(std::int64_t delay_us);

  // Called on every pass of the receive loop with the count of frames given up so far; does
  // its work at most every 500 ms and says what to send, if anything.
  std::optional<RateUpdate> tick(TimePoint now, std::uint32_t loss_counter);

  std::uint32_t rate() const { return rate_; }
  std::uint32_t maximum() const { return maximum_; }
  std::uint32_t floor() const { return floor_; }

 private:
  static constexpr std::int64_t NONE = INT64_MAX;

  TimePoint baseline_since_, last_decrease_, last_sent_, last_tick_;
  std::int64_t base_delay_ = NONE, tick_delay_ = NONE;
  std::uint32_t maximum_, rate_, floor_;
  std::uint32_t lost_seen_ = 0;
  std::uint32_t good_ticks_ = 0;
};

}  // namespace zepa::client
