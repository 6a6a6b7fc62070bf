/*
 * Checks the shared helpers: the microsecond clock, random values, hex conversion and byte
 * comparison. The tests stand alone, apart from the clock origin, which is common to the whole
 * process.
 */
#include "proto/util.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace zepa::proto {
namespace {

TEST(NowUs, StartsNearZeroAndNeverGoesBack) {
  const std::uint64_t first = now_us();
  EXPECT_LT(first, 60'000'000u);  // the first call in this process sets the origin
  std::uint64_t last = first;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t next = now_us();
    EXPECT_GE(next, last);
    last = next;
  }
}

TEST(NowUs, ThreadsShareOneOrigin) {
  const std::uint64_t before = now_us();
  std::vector<std::uint64_t> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = now_us(); });
  for (auto& t : threads) t.join();
  const std::uint64_t after = now_us();
  // A thread with an origin of its own would start again near zero and could fall below the value
  // taken before the threads began.
  for (std::uint64_t value : seen) {
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
  }
}

TEST(Random, ValuesAreDistinct) {
  std::set<std::uint64_t> values;
  std::set<std::array<std::uint8_t, 16>> blocks;
  for (int i = 0; i < 100; ++i) {
    values.insert(random_u64());
    blocks.insert(random_bytes());
  }
  // A repeated value would make the set smaller than 100. By chance that is practically impossible
  // with 64 random bits.
  EXPECT_EQ(values.size(), 100u);
  EXPECT_EQ(blocks.size(), 100u);
}

TEST(Hex, FromHexWantsExactlySixtyFourDigits) {
  // Upper-case digits are accepted, but to_hex writes lower case, so a round trip changes the
  // case.
  const std::string good(64, 'A');
  const auto bytes = from_hex(good);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 0xAA);
  EXPECT_EQ(to_hex(*bytes), std::string(64, 'a'));

  std::string bad_digit = good;
  bad_digit[17] = 'g';
  // Two wrong lengths, one bad digit at the right length, and no text at all.
  for (const std::string& text : {std::string(63, 'a'), std::string(65, 'a'), bad_digit, std::string()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(from_hex(text), std::nullopt);
  }
  const std::uint8_t three[] = {0x00, 0xAB, 0x10};
  EXPECT_EQ(to_hex(three), "00ab10");
}

TEST(Same, ByteStrings) {
  const std::uint8_t abc[] = {'a', 'b', 'c'}, abd[] = {'a', 'b', 'd'}, ab[] = {'a', 'b'};
  EXPECT_FALSE(same(abc, abd));
  EXPECT_FALSE(same(abc, ab));
  EXPECT_TRUE(same({}, {}));
  EXPECT_TRUE(same(abc, abc));
}

}  // namespace
}  // namespace zepa::proto
