/*
 * Keeps one bit per counter in a ring that is reused as the highest counter advances.
 */
#include "client/receive/replay_window.hpp"

namespace zepa::client {

bool ReplayWindow::accept(std::uint64_t counter) {
  if (counter == 0) return false;
  if (counter > highest_) {
    // Clear the bits of the counters the window moves over.
    const std::uint64_t step = counter - highest_;
    if (step >= WINDOW) {
      seen_.fill(0);
    } else {
      // Going from 9,000 to 9,003 clears the bits of 9,001 to 9,003, which until then stood for
      // 809 to 811.
      for (std::uint64_t c = highest_ + 1; c <= counter; ++c) seen_[(c / 64) % WORDS] &= ~(1ull << (c % 64));
    }
    highest_ = counter;
  } else if (highest_ - counter >= WINDOW) {
    return false;
  }
  std::uint64_t& word = seen_[(counter / 64) % WORDS];
  const std::uint64_t bit = 1ull << (counter % 64);
  if (word & bit) return false;
  word |= bit;
  return true;
}

}  // namespace zepa::client
