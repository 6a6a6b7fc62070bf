// A clock that moves only when a test says so; safe to read from other threads.
#pragma once

#include <chrono>
#include <mutex>

#include "os/clock.hpp"

namespace zepa::test {

class ManualClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

 private:
  mutable std::mutex mutex_;
  os::MonotonicClock::time_point now_ = os::MonotonicClock::time_point{} + std::chrono::hours(1000);
};

}  // namespace zepa::test
