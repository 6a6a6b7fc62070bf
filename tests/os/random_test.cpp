#include "os/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace zepa::os {
namespace {

TEST(Random, FillsEveryByteAndDiffersBetweenCalls) {
  // 4 KiB of zeros staying zero in any 16-byte window would mean unfilled output.
  std::array<std::uint8_t, 4096> buffer{};
  random_fill(buffer);
  std::size_t zero_run = 0, longest = 0;
  for (std::uint8_t b : buffer) {
    zero_run = b == 0 ? zero_run + 1 : 0;
    longest = std::max(longest, zero_run);
  }
  EXPECT_LT(longest, 16u);

  std::set<std::array<std::uint8_t, 16>> seen;
  for (int i = 0; i < 64; ++i) {
    std::array<std::uint8_t, 16> sample;
    random_fill(sample);
    seen.insert(sample);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace zepa::os
