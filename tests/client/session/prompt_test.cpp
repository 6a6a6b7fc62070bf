/*
 * Pins how typed answers become numbers: a host choice falls back to the first host, and an
 * unusable PIN becomes 0.
 */
#include "client/session/prompt.hpp"

#include <gtest/gtest.h>

namespace zepa::client {
namespace {

TEST(PickHost, AnswersAreClampedAndJunkPicksTheFirst) {
  const std::pair<std::optional<std::string>, std::size_t> cases[] = {
      {"2", 2}, {"7", 2}, {"+1", 1}, {"0", 1}, {"", 1}, {"two", 1}, {"-2", 1}, {"99999999999999999999", 1},
      {std::nullopt, 1}};
  for (const auto& [answer, picked] : cases) {
    SCOPED_TRACE(answer.value_or("(end of input)"));
    // Of two hosts, 7 is clamped to 2, but the twenty-digit answer overflows and counts as junk,
    // so it picks 1.
    EXPECT_EQ(pick_host(answer, 2), picked);
  }
}

TEST(ReadPin, OnlyAWholeUnsignedNumberCounts) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"123456", 123456}, {"+042", 42}, {"12 34", 0}, {"", 0}, {"4294967296", 0}, {"0x10", 0}};
  for (const auto& [answer, pin] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(read_pin(answer), pin);
  }
}

}  // namespace
}  // namespace zepa::client
