/*
 * Parses the loss setting once, then decides per datagram with a fixed-seed generator, so each run
 * repeats the same sequence.
 */
#include "client/receive/simulated_loss.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/text.hpp"

namespace zepa::client {
namespace {

// A whole part as a number: an optional sign, digits with a point and exponent, or inf/nan.
std::optional<double> read_number(std::string_view part) {
  std::string_view digits = part;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SimulatedLoss> SimulatedLoss::parse(std::string_view value) {
  if (!text::valid_utf8(value)) return std::nullopt;
  std::vector<double> numbers;
  for (const std::string_view part : text::split(value, ':'))
    if (const auto number = read_number(part)) numbers.push_back(*number);
  // Unreadable parts are skipped, not counted: "5:x:10:20" still gives 5 % from 10 to 20 s.
  if (numbers.size() != 3) return std::nullopt;
  SimulatedLoss loss;
  const double p = numbers[0];
  // Negative values and NaN become 0, large ones saturate, and fractions are cut off: 12.9 gives
  // 12.
  loss.percent_ = !(p > 0) ? 0 : p >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(p);
  loss.from_s_ = numbers[1];
  loss.until_s_ = numbers[2];
  return loss;
}

bool SimulatedLoss::drop(double elapsed_s) {
  // The state advances even outside the time span, so the sequence depends only on the number of
  // calls.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return from_s_ <= elapsed_s && elapsed_s < until_s_ && state_ % 100 < percent_;
}

}  // namespace zepa::client
