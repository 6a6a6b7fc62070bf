/*
 * Turns frame delays and the loss counter into steps of the bitrate. delay_sample keeps two
 * minima, one for the current tick and one as the baseline, and tick takes their difference as the
 * queueing delay. A pass that comes too early returns before it touches any state, so samples keep
 * gathering for the next working tick.
 */
#include "client/receive/adaptive.hpp"

#include <algorithm>

#include "client/status.hpp"

namespace zepa::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

}  // namespace

std::string RateUpdate::line() const {
  return status::rate(kbps / 1000.0, new_losses, static_cast<std::uint64_t>(std::max<std::int64_t>(queue_ms, 0)));
}

// The ten seconds in the past let the first tick cut the rate or send it unchanged. A session of
// 30 Mbit/s gets a floor of 5000 kbps, one of 10 gets 3000, and one of 2 gets 2000, its own
// maximum.
Adaptive::Adaptive(std::uint32_t mbps, TimePoint now)
    : baseline_since_(now),
      last_decrease_(now - seconds(10)),
      last_sent_(now - seconds(10)),
      last_tick_(now),
      maximum_(saturate(std::uint64_t{mbps} * 1000)),
      rate_(maximum_),
      floor_(std::min(maximum_, std::max<std::uint32_t>(3000, maximum_ / 6))) {}

void Adaptive::delay_sample(std::int64_t delay_us) {
  tick_delay_ = std::min(tick_delay_, delay_us);
  base_delay_ = std::min(base_delay_, delay_us);
}

std::optional<RateUpdate> Adaptive::tick(TimePoint now, std::uint32_t loss_counter) {
  if (now - last_tick_ < milliseconds(500)) return std::nullopt;
  last_tick_ = now;

  RateUpdate update;
  const bool lost = loss_counter > lost_seen_;
  update.new_losses = lost ? loss_counter - lost_seen_ : 0;
  lost_seen_ = loss_counter;
  // A tick minimum of 45000 us over a baseline of 30000 us gives 15 ms, enough for a cut. Without
  // samples the delay stays 0.
  if (tick_delay_ != NONE && base_delay_ != NONE) update.queue_ms = (tick_delay_ - base_delay_) / 1000;
  // The minimum is learned anew from time to time, so a lasting change of the path is accepted.
  if (tick_delay_ != NONE && now - baseline_since_ > seconds(20)) {
    base_delay_ = tick_delay_;
    baseline_since_ = now;
  }
  tick_delay_ = NONE;

  const std::uint32_t before = rate_;
  if (lost || update.queue_ms >= 13) {
    good_ticks_ = 0;
    // Ticks 500 ms apart therefore cut at most every second time, which gives a cut time to show:
    // 20000, then 14000, then 9800.
    if (now - last_decrease_ > milliseconds(700)) {
      rate_ = std::max(floor_, saturate(std::uint64_t{rate_} * 7 / 10));
      last_decrease_ = now;
    }
  } else {
    ++good_ticks_;
    if (good_ticks_ >= 4 && rate_ < maximum_) {
      rate_ = std::min(maximum_, saturate(std::uint64_t{rate_} * 11 / 10 + 500));
      // The first raise takes four good ticks in a row, later ones two more each. 10000 becomes
      // 11500.
      good_ticks_ = 2;
    }
  }

  update.kbps = rate_;
  update.changed = rate_ != before;
  // An unchanged rate is still repeated once more than two seconds have passed since the last
  // send.
  if (!update.changed && now - last_sent_ <= seconds(2)) return std::nullopt;
  last_sent_ = now;
  return update;
}

}  // namespace zepa::client
