// Hex literals for test vectors; a bad literal fails the test at once.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace zepa::test {

inline std::vector<std::uint8_t> hex(std::string_view digits) {
  const auto raw = text::from_hex_any(digits);
  EXPECT_TRUE(raw.has_value()) << digits;
  // EXPECT_TRUE records the failure but lets the test run on, so the empty optional must not be
  // read below.
  if (!raw) return {};
  return std::vector<std::uint8_t>(raw->begin(), raw->end());
}

// A wrong length fails the test too. For N = 4, "0102" gives {1, 2, 0, 0}, and bytes past N are
// dropped.
template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view digits) {
  std::array<std::uint8_t, N> out{};
  const auto bytes = hex(digits);
  EXPECT_EQ(bytes.size(), N) << digits;
  for (std::size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

inline std::string hex_of(std::span<const std::uint8_t> bytes) { return text::to_hex(bytes); }

}  // namespace zepa::test
