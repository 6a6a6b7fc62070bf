/*
 * Checks the crypto wrappers against published examples and makes sure altered input is refused.
 * Hex helpers turn the examples into bytes and the results back into text, so a mismatch is
 * readable. The calls report failure through their return value: seal, open, hkdf_sha256 and
 * ed25519_verify as a truth value, x25519 as an empty optional. Outputs go to buffers the caller
 * supplies or come back by value.
 */
#include "crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.hpp"

namespace zepa::crypto {
namespace {

using test::hex;
using test::hex_array;
using test::hex_of;

TEST(Aead, SealsAndOpensTheRfc8439Example) {
  const auto key = hex_array<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = hex_array<12>("070000004041424344454647");
  const auto aad = hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.";
  const std::string cipher =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
      "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116";
  // Sealing works in place: this buffer holds the plain text before, the ciphertext after, and the
  // plain text again once open succeeds. The tag is kept apart and has to be passed back.
  std::vector<std::uint8_t> data(plain.begin(), plain.end());
  std::array<std::uint8_t, TAG_SIZE> tag{};
  ASSERT_TRUE(seal(key, nonce, aad, data, tag));
  EXPECT_EQ(hex_of(data), cipher);
  EXPECT_EQ(hex_of(tag), "1ae10b594f09e26a7e902ecbd0600691");

  ASSERT_TRUE(open(key, nonce, aad, data, tag));
  EXPECT_EQ(std::string(data.begin(), data.end()), plain);
}

// Flips a single bit per case and expects open to fail, so every input must be covered by the tag.
TEST(Aead, RefusesAnyChange) {
  const Key key = hex_array<32>("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  // The other nine bytes are zero. The nonce case changes byte 11, the last.
  const Nonce nonce{1, 2, 3};
  const std::vector<std::uint8_t> aad = {7};
  const std::vector<std::uint8_t> plain(40, 0x5a);
  std::vector<std::uint8_t> sealed = plain;
  std::array<std::uint8_t, TAG_SIZE> tag{};
  ASSERT_TRUE(seal(key, nonce, aad, sealed, tag));

  struct Case {
    const char* what;
    // One number selects what to damage: 0 to 39 is a ciphertext byte, 40 to 55 a tag byte, then
    // 56 the associated data, 57 the nonce and 58 the key. Index 55 thus reaches tag byte 15.
    std::size_t index;
  };
  for (const Case c : {Case{"ciphertext", 0}, Case{"ciphertext end", 39}, Case{"tag", 40}, Case{"tag end", 55},
                       Case{"aad", 56}, Case{"nonce", 57}, Case{"key", 58}}) {
    SCOPED_TRACE(c.what);
    // Fresh copies for each case keep earlier damage out, and open may write to its buffer.
    auto data = sealed;
    auto mac = tag;
    auto other_aad = aad;
    auto other_nonce = nonce;
    auto other_key = key;
    if (c.index < 40) data[c.index] ^= 1;
    else if (c.index < 56) mac[c.index - 40] ^= 0x80;
    else if (c.index == 56) other_aad[0] ^= 1;
    else if (c.index == 57) other_nonce[11] ^= 1;
    else other_key[31] ^= 1;
    EXPECT_FALSE(open(other_key, other_nonce, other_aad, data, mac));
  }
  // The empty message still carries a tag that binds the associated data.
  std::array<std::uint8_t, TAG_SIZE> empty_tag{};
  // With no plain text the tag is the only output, and changing the associated data from 7 to 8
  // must still make open fail.
  ASSERT_TRUE(seal(key, nonce, aad, {}, empty_tag));
  EXPECT_TRUE(open(key, nonce, aad, {}, empty_tag));
  EXPECT_FALSE(open(key, nonce, std::vector<std::uint8_t>{8}, {}, empty_tag));
}

// The length of the output span decides how much is derived. Empty salt and info are valid inputs,
// as the last row shows.
TEST(Hkdf, MatchesRfc5869) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ikm, salt, info;
    std::string okm;
  };
  // Builds the counting byte sequences of the examples: run(0xf0, 10) is f0 to f9. The longest,
  // run(0xb0, 80), ends exactly at ff without wrapping.
  const auto run = [](std::uint8_t first, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
  };
  const std::vector<std::uint8_t> elevens(22, 0x0b);
  const Case cases[] = {
      {"A.1", elevens, run(0x00, 13), run(0xf0, 10),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2", run(0x00, 80), run(0x60, 80), run(0xb0, 80),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3", elevens, {}, {}, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two hex digits stand for one byte, so the 84 digits of the first case ask for 42 bytes.
    std::vector<std::uint8_t> out(c.okm.size() / 2);
    // The call takes the salt before the key material, the reverse of the field order in Case.
    // Both are byte spans, so swapping them would compile.
    ASSERT_TRUE(hkdf_sha256(c.salt, c.ikm, c.info, out));
    EXPECT_EQ(hex_of(out), c.okm);
  }
  // HKDF can give at most 255 blocks of 32 bytes, 8160 in all; 8161 must be refused and not cut
  // short.
  std::vector<std::uint8_t> too_long(255 * 32 + 1);
  EXPECT_FALSE(hkdf_sha256({}, elevens, {}, too_long));
}

TEST(Hash, KnownDigests) {
  EXPECT_EQ(hex_of(sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_of(sha1(bytes_of("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // RFC 4231 case 2.
  EXPECT_EQ(hex_of(hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Feeding "a", nothing and "bc" must give the digest of "abc": where the input is split does not
  // matter, and an empty update changes nothing.
  Sha256 parts;
  parts.update(bytes_of("a"));
  parts.update({});
  parts.update(bytes_of("bc"));
  EXPECT_EQ(hex_of(parts.digest()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The first argument is the secret scalar and the second the other side's point. The result is
// optional, so it is checked before it is read.
TEST(X25519, MatchesRfc7748) {
  struct Case {
    const char *scalar, *point, *result;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scalar);
    const auto out = x25519(hex_array<32>(c.scalar), hex_array<32>(c.point));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(hex_of(*out), c.result);
  }

  // Section 6.1: both sides of a Diffie-Hellman exchange.
  const Key alice = hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Key bob = hex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_public = x25519_public(alice);
  const auto bob_public = x25519_public(bob);
  ASSERT_TRUE(alice_public && bob_public);
  EXPECT_EQ(hex_of(*alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex_of(*bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side combines its own secret with the other's public key, and both must reach the same
  // value.
  EXPECT_EQ(hex_of(*x25519(alice, *bob_public)), shared);
  EXPECT_EQ(hex_of(*x25519(bob, *alice_public)), shared);
}

// Each example must verify as given, then fail with one signature bit flipped, then fail with a
// longer message.
TEST(Ed25519, VerifiesRfc8032Examples) {
  struct Case {
    const char *public_key, *message, *signature;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "eb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
       "dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.public_key);
    const Key key = hex_array<32>(c.public_key);
    const auto message = hex(c.message);
    auto signature = hex_array<64>(c.signature);
    EXPECT_TRUE(ed25519_verify(key, message, signature));
    signature[63] ^= 0x01;
    EXPECT_FALSE(ed25519_verify(key, message, signature));
    // Flipping the same bit again restores the signature, so the next refusal can only come from
    // the message.
    signature[63] ^= 0x01;
    auto other_message = message;
    // A byte is appended rather than changed because the first example's message is empty and has
    // no byte to alter.
    other_message.push_back(0);
    EXPECT_FALSE(ed25519_verify(key, other_message, signature));
  }
}

}  // namespace
}  // namespace zepa::crypto
