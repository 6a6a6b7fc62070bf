// Counters of sealed packets already accepted from the host. The host sends from several
// threads, so packets may arrive out of counter order: any counter not seen before and within
// WINDOW of the highest one is accepted; older or repeated ones are replays. The zero value is
// an empty window ready to use; unsafe for concurrent use.
#pragma once

#include <array>
#include <cstdint>

namespace zepa::client {

class ReplayWindow {
 public:
  static constexpr std::uint64_t WINDOW = 8192;

  // True, and the counter is noted, when it is new; false for a replay or one too old.
  // Counter 0 is never sent and never accepted.
  bool accept(std::uint64_t counter);

 private:
  static constexpr std::size_t WORDS = WINDOW / 64;
  std::uint64_t highest_ = 0;
  std::array<std::uint64_t, WORDS> seen_{};
};

}  // namespace zepa::client
