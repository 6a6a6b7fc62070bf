/*
 * Smooths round trips for display and keeps a clock offset for measuring latency.
 */
#include "client/receive/round_trip.hpp"

namespace zepa::client {

void RoundTrip::pong(std::uint64_t now_us, std::uint64_t echoed_us, std::uint64_t host_us) {
  const std::uint64_t rtt = now_us > echoed_us ? now_us - echoed_us : 0;
  const float r = static_cast<float>(rtt) / 1000.0f;
  smoothed_ms_ = smoothed_ms_ == 0.0f ? r : 0.8f * smoothed_ms_ + 0.2f * r;
  if (rtt <= best_us_) {
    // Unsigned arithmetic wraps; the difference of two clocks is read back as signed.
    offset_us_ = static_cast<std::int64_t>(host_us - (echoed_us + rtt / 2));
    best_us_ = rtt;
  }
}

// Doubling a best of 10,000 us to 20,000 lets a 15,000 us pong replace it; the guard prevents
// overflow.
void RoundTrip::age() { best_us_ = best_us_ > NONE / 2 ? NONE : best_us_ * 2; }

std::optional<std::int64_t> RoundTrip::latency_us(std::uint64_t now_us, std::uint64_t capture_us) const {
  if (!offset_us_) return std::nullopt;
  // A negative result wraps to a huge value and fails the same limit.
  const std::uint64_t latency = now_us + static_cast<std::uint64_t>(*offset_us_) - capture_us;
  if (latency > 1'999'999) return std::nullopt;
  return static_cast<std::int64_t>(latency);
}

}  // namespace zepa::client
