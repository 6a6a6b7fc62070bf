// A clock that moves only when the test says so.
#pragma once

#include <chrono>

#include "os/clock.hpp"

namespace zepa::test {

class FakeClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override { return now_; }
  void advance(std::chrono::nanoseconds step) { now_ += step; }

 private:
  os::MonotonicClock::time_point now_{std::chrono::hours(1)};
};

}  // namespace zepa::test
