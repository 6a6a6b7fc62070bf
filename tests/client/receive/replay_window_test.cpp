#include "client/receive/replay_window.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(ReplayWindow, AcceptsEachCounterOnceWithinTheWindow) {
  ReplayWindow window;
  constexpr std::uint64_t W = ReplayWindow::WINDOW;
  struct Step {
    std::uint64_t counter;
    bool accepted;
  } steps[] = {
      {0, false},  {1, true},  {1, false}, {5, true},  {3, true},  {3, false}, {2, true},
      {4, true},   {5, false}, {W + 5, true},
      {6, true},       // highest - W + 1: still inside
      {5, false},      // exactly W behind: too old
      {W + 4, true},   {W + 4, false},
      {10 * W, true},  // a long jump forgets everything
      {9 * W + 1, true}, {9 * W, false}, {10 * W, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.counter);
    EXPECT_EQ(window.accept(s.counter), s.accepted);
  }
}

TEST(ReplayWindow, SlidingForgetsBitsOfCountersThatLeft) {
  ReplayWindow window;
  // Fill the window, move it one at a time: each new counter is fresh, each old one a replay.
  for (std::uint64_t c = 1; c <= 3 * ReplayWindow::WINDOW; ++c) {
    ASSERT_TRUE(window.accept(c)) << c;
    ASSERT_FALSE(window.accept(c)) << c;
    if (c > 10) {
      ASSERT_FALSE(window.accept(c - 10)) << c;
    }
  }
}

}  // namespace
}  // namespace zepa::client
