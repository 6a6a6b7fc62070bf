// The monotonic clock of both builds (QueryPerformanceCounter on Windows, CLOCK_MONOTONIC
// natively, through steady_clock), and an injectable clock for rules that depend on time.
#pragma once

#include <chrono>
#include <cstdint>

namespace zepa::os {

using MonotonicClock = std::chrono::steady_clock;

inline std::uint64_t monotonic_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        MonotonicClock::now().time_since_epoch())
                                        .count());
}

// Code whose behaviour depends on elapsed time takes a Clock so tests can step it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonotonicClock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  MonotonicClock::time_point now() const override { return MonotonicClock::now(); }
};

}  // namespace zepa::os
