// `ZEPA_DROP`, a diagnostic: "P:A:B" drops about P % of the video datagrams from A up to (not
// including) B seconds after the receive loop started.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zepa::client {

class SimulatedLoss {
 public:
  // The parts of `value` split at ":" that read as floating-point numbers; exactly three of
  // them turn it on; another count, or a value that is not valid UTF-8, leaves it off.
  static std::optional<SimulatedLoss> parse(std::string_view value);

  // Called for every video datagram, `elapsed_s` after the loop started: whether to drop it.
  bool drop(double elapsed_s);

  std::uint32_t percent() const { return percent_; }
  double from_s() const { return from_s_; }
  double until_s() const { return until_s_; }

 private:
  std::uint32_t percent_ = 0;
  double from_s_ = 0, until_s_ = 0;
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace zepa::client
