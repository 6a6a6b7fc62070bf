// The player's view of the path to the host from its pongs: a smoothed round-trip time and
// the host's clock offset, taken from the fastest recent round trip. Receive thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace zepa::client {

class RoundTrip {
 public:
  static constexpr std::uint64_t NONE = UINT64_MAX;

  // A pong: `now_us` is the player's clock on arrival, `echoed_us` the player's time from the
  // ping it answers, `host_us` the host's clock when it answered.
  void pong(std::uint64_t now_us, std::uint64_t echoed_us, std::uint64_t host_us);
  // Once a second: an older best round trip counts for less, so a path that got slower
  // yields a new offset within a few seconds.
  void age();

  float smoothed_ms() const { return smoothed_ms_; }
  std::uint64_t best_us() const { return best_us_; }
  // Host clock minus player clock, once a pong has arrived.
  std::optional<std::int64_t> offset_us() const { return offset_us_; }

  // Capture-to-screen time of a picture shown at `now_us` that the host captured at
  // `capture_us` (host clock); nothing without an offset or when the result is negative or
  // absurd (2 s or more).
  std::optional<std::int64_t> latency_us(std::uint64_t now_us, std::uint64_t capture_us) const;

 private:
  float smoothed_ms_ = 0.0f;
  std::uint64_t best_us_ = NONE;
  std::optional<std::int64_t> offset_us_;
};

}  // namespace zepa::client
