#include "wire/pair.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace zepa::wire {
namespace {

// Known answers from Python's hmac and hashlib (HKDF by RFC 5869).
TEST(SessionPairKey, KnownAnswers) {
  std::array<std::uint8_t, 32> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(test::hex_of(session_pair_key(counting)),
            "54d72275996125fb94bf0712029af88b38a1e49dd58cd475a349125df3e10ca5");
  EXPECT_EQ(test::hex_of(session_pair_key({})), "6ba9caabdc819ea8363fae86ed557bc63131dc8e0ab286f56fd01d09925e7f41");
}

}  // namespace
}  // namespace zepa::wire
