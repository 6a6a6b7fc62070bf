// A clock that moves only when a test steps it.
#pragma once

#include <chrono>

#include "os/clock.hpp"

namespace zepa::test {

class FakeClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override { return now_; }
  void advance(std::chrono::microseconds step) { now_ += step; }

 private:
  // Far from the epoch, so times "a second before the start" stay representable.
  os::MonotonicClock::time_point now_ = os::MonotonicClock::time_point(std::chrono::hours(1000));
};

}  // namespace zepa::test
