/*
 * Checks point and scalar arithmetic on the Ed25519 curve, then the two-message password key
 * exchange. Each exchange builds one object per side and hands the message() of one to the
 * finish() of the other, which returns an optional key, empty when the message is refused. An
 * object gives a key once, so tests that need another key or a clean refusal build new objects.
 * The points refused by the group tests return as malformed messages in the exchange tests.
 */
#include "crypto/spake2.hpp"

#include <gtest/gtest.h>

#include "crypto/ed25519.hpp"
#include "support/hex.hpp"

namespace zepa::crypto {
namespace {

using test::hex;
using test::hex_array;

constexpr std::string_view ID_A = "zepa-player", ID_B = "zepa-host";

// Fixes both identities, so callers vary just the role and the password; the identity test calls
// the constructor itself to change a name.
Spake2 side(Spake2::Side which, std::string_view password) { return Spake2(which, bytes_of(password), ID_A, ID_B); }

TEST(Ed25519Group, DecodesOnlyProperPoints) {
  const auto base = ed25519::encode(ed25519::base());
  EXPECT_EQ(test::hex_of(base), "5866666666666666666666666666666666666666666666666666666666666666");
  ASSERT_TRUE(ed25519::decode(base).has_value());
  EXPECT_EQ(ed25519::encode(*ed25519::decode(base)), base);
  // Encodings are little-endian, so this is y = 3, which has a matching x. The "y = p + 3" entry
  // below is the same y written unreduced, so it is refused for its form, not for its point.
  EXPECT_TRUE(ed25519::decode(hex_array<32>("0300000000000000000000000000000000000000000000000000000000000000")));

  struct Case {
    const char *what, *encoded;
  };
  const Case refused[] = {
      {"no x for this y", "0200000000000000000000000000000000000000000000000000000000000000"},
      {"y = p + 3", "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"identity", "0100000000000000000000000000000000000000000000000000000000000000"},
      {"identity with the sign bit", "0100000000000000000000000000000000000000000000000000000000000080"},
      {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"order 4", "0000000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ed25519::decode(hex_array<32>(c.encoded)).has_value());
  }
  // Base plus the point of order 2: on the curve, not of small order, but outside the subgroup.
  const auto mixed = ed25519::decode(hex_array<32>("9599999999999999999999999999999999999999999999999999999999999999"));
  ASSERT_TRUE(mixed.has_value());
  // decode() accepts this point, so a successful decode alone does not prove membership of the
  // prime-order subgroup; that takes the separate in_prime_subgroup() check.
  EXPECT_FALSE(ed25519::in_prime_subgroup(*mixed));
  EXPECT_TRUE(ed25519::in_prime_subgroup(ed25519::base()));
}

TEST(Ed25519Group, ScalarArithmetic) {
  const ed25519::Scalar two = ed25519::reduce(std::vector<std::uint8_t>{2});
  const auto doubled = ed25519::multiply(two, ed25519::base());
  EXPECT_EQ(ed25519::encode(doubled), ed25519::encode(ed25519::add(ed25519::base(), ed25519::base())));
  // P + (-1)P is the identity.
  const auto minus_one = ed25519::negate(ed25519::reduce(std::vector<std::uint8_t>{1}));
  EXPECT_TRUE(ed25519::is_identity(ed25519::add(ed25519::base(), ed25519::multiply(minus_one, ed25519::base()))));
  // L itself reduces to zero.
  const auto order = hex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  // The bytes of L are written most significant first, so reduce() reads its input big-endian,
  // unlike the little-endian point encodings above.
  EXPECT_EQ(ed25519::reduce(order), ed25519::Scalar{});
}

TEST(Spake2, BothSidesAgreeOnTheKey) {
  Spake2 a = side(Spake2::Side::A, "123456");
  Spake2 b = side(Spake2::Side::B, "123456");
  EXPECT_EQ(a.message()[0], 'A');
  EXPECT_EQ(b.message()[0], 'B');
  const auto key_a = a.finish(b.message());
  const auto key_b = b.finish(a.message());
  // Stops here if either key is missing, because the comparison below dereferences both optionals.
  ASSERT_TRUE(key_a && key_b);
  EXPECT_EQ(*key_a, *key_b);
  // Fresh secrets every time: a second exchange with the same password agrees on another key.
  Spake2 a2 = side(Spake2::Side::A, "123456");
  Spake2 b2 = side(Spake2::Side::B, "123456");
  EXPECT_NE(a2.message(), a.message());
  EXPECT_NE(*a2.finish(b2.message()), *key_a);
}

TEST(Spake2, WrongPasswordOrIdentityGivesDifferentKeys) {
  Spake2 a = side(Spake2::Side::A, "123456");
  Spake2 b = side(Spake2::Side::B, "123457");
  const auto key_a = a.finish(b.message());
  const auto key_b = b.finish(a.message());
  // A wrong password is not reported by finish(): both sides still get a key, and just the keys
  // differ. A caller learns of the mismatch only by comparing or using them.
  ASSERT_TRUE(key_a && key_b);
  EXPECT_NE(*key_a, *key_b);

  // Same password as the other side; the first identity differs in the case of its last letter,
  // which is enough to change the key.
  Spake2 c(Spake2::Side::A, bytes_of("123456"), "zepa-playeR", ID_B);
  Spake2 d = side(Spake2::Side::B, "123456");
  EXPECT_NE(*c.finish(d.message()), *d.finish(c.message()));
}

TEST(Spake2, FinishRefusesMalformedMessages) {
  const Spake2 b = side(Spake2::Side::B, "123456");
  const auto good = b.message();
  const auto with_element = [](std::uint8_t side_byte, const char* element) {
    // The "00" reserves the leading side byte, overwritten on the next line; the 32 element bytes
    // follow, 33 in all.
    auto bytes = hex("00" + std::string(element));
    bytes[0] = side_byte;
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> message;
  };
  Case cases[] = {
      {"too short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"too long", std::vector<std::uint8_t>(good.begin(), good.end())},
      {"same side", std::vector<std::uint8_t>(good.begin(), good.end())},
      {"unknown side", std::vector<std::uint8_t>(good.begin(), good.end())},
      {"off the curve", with_element('B', "0200000000000000000000000000000000000000000000000000000000000000")},
      {"identity", with_element('B', "0100000000000000000000000000000000000000000000000000000000000000")},
      {"outside the subgroup", with_element('B', "9599999999999999999999999999999999999999999999999999999999999999")},
  };
  // These edits address the table by position: entries 1 to 3 start as copies of the good message
  // and get their defect here, so reordering the table would break them.
  cases[1].message.push_back(0);
  cases[2].message[0] = 'A';
  cases[3].message[0] = 'S';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that a refusal stems from the message and not from an earlier
    // finish() call.
    Spake2 a = side(Spake2::Side::A, "123456");
    EXPECT_FALSE(a.finish(c.message).has_value());
  }

  Spake2 a = side(Spake2::Side::A, "123456");
  // A's own element relabelled as B's: length, side byte and curve point are all in order, and
  // what remains wrong is that the element is the receiver's own.
  auto reflected = a.message();
  reflected[0] = 'B';
  EXPECT_FALSE(a.finish(reflected).has_value());

  Spake2 once = side(Spake2::Side::A, "123456");
  EXPECT_TRUE(once.finish(good).has_value());
  // The same message that just succeeded is now refused, since the object has already given its
  // key.
  EXPECT_FALSE(once.finish(good).has_value());
}

}  // namespace
}  // namespace zepa::crypto
