/*
 * Covers the steps that decide whether a release is taken: the signed text is built from label,
 * version, size and digest, the signature over it is checked against a key, and the version is
 * compared with this program's own. The hex and base64 helpers are tested as well. The last test
 * checks the built-in release key and label, so a malformed edit to either fails here.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/ed25519.hpp"
#include "support/hex.hpp"
#include "update/release.hpp"

namespace zepa::update {
namespace {

using nlohmann::json;

// From make_vectors.py.
constexpr std::string_view KEY = "679e7b2221d6d3eb025db68e9596fb3d2811a72974e8acc95f054cfc9e4f59db";
constexpr std::string_view OTHER_KEY = "e966f8273d3b795c09909766d9f5bdc76e64d1c1adf532e910da3fb4f5fe6a3c";
constexpr std::string_view LABEL = "ZEPA-test-rel1";
constexpr std::string_view SHA = "bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9";
// Signs version 0.7.10, size 1234 and SHA under LABEL, so a change to one of them needs a new
// signature.
constexpr std::string_view SIG =
    "3088a94c327a9929876ee40dc921760e0a913ee692780933f7a3f71a54a986c7"
    "fb3ccda66597c01db183593789986d421125115397b1b61a4a8e9e5b71fa6e00";

// The members ok and id lie outside the signed text. 1234 is stored here as a signed integer,
// whereas parsing the same number gives an unsigned one; both must pass.
json valid() { return {{"version", "0.7.10"}, {"size", 1234}, {"sha256", SHA}, {"sig", SIG}, {"ok", true}, {"id", 3}}; }

TEST(Manifest, AcceptsOnlyACompleteManifestSignedByTheKey) {
  struct Case {
    const char* what;
    json manifest;
    std::string_view key;
    bool ok;
  };
  const auto with = [](const char* member, json value) {
    json manifest = valid();
    manifest[member] = std::move(value);
    return manifest;
  };
  const auto without = [](const char* member) {
    json manifest = valid();
    manifest.erase(member);
    return manifest;
  };
  const std::string sig(SIG);
  // The signature covers the digest as text, so one letter in another case breaks it, while sig
  // itself is decoded from hex and may use either case. 127 digits is an odd count; 130 digits is
  // proper hex but makes 65 bytes instead of 64.
  const Case cases[] = {
      {"valid, other members ignored", valid(), KEY, true},
      {"size from parsed text", json::parse(valid().dump()), KEY, true},
      {"float size", with("size", 1234.0), KEY, false},
      {"negative size", with("size", -1), KEY, false},
      {"size as text", with("size", "1234"), KEY, false},
      {"127-digit sig", with("sig", sig.substr(0, 127)), KEY, false},
      {"130-digit sig", with("sig", sig + "00"), KEY, false},
      {"sig not hex", with("sig", "zz" + sig.substr(2)), KEY, false},
      {"upper-case sig still hex", with("sig", [&] {
         std::string upper = sig;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }()),
       KEY, true},
      {"wrong key", valid(), OTHER_KEY, false},
      {"key of small order", valid(), "0100000000000000000000000000000000000000000000000000000000000000", false},
      {"short key", valid(), KEY.substr(0, 62), false},
      {"altered version", with("version", "0.7.11"), KEY, false},
      {"altered size", with("size", 1235), KEY, false},
      {"altered sha256", with("sha256", "Bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9"), KEY, false},
      {"no sig", without("sig"), KEY, false},
      {"no version", without("version"), KEY, false},
      {"not an object", json::array({1, 2}), KEY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manifest_ok(c.manifest, c.key, LABEL), c.ok);
  }
  // The manifest and key are right, but the label is part of the signed text, so a signature made
  // under one label fails under another.
  EXPECT_FALSE(manifest_ok(valid(), KEY, "ZEPA-test-rel2"));
}

TEST(Manifest, SignedTextIsLabelAndFieldsAsReceived) {
  EXPECT_EQ(signed_text("ZEPA-test-rel1", "0.07.10", 0, "ABcd"), "ZEPA-test-rel1|0.07.10|0|ABcd");
  // This is the largest 64-bit value; treated as signed, it would print as -1.
  EXPECT_EQ(signed_text("L", "1", 18446744073709551615u, ""), "L|1|18446744073709551615|");
}

TEST(Manifest, NewerComparesNumbersPartByPart) {
  struct Case {
    std::string_view candidate;
    bool newer;
  };
  const Case cases[] = {
      {"0.7.10", true}, {"0.7.4.1", true}, {"0.8", true},    {"1", true},
      {"0.7.4", false}, {"0.7", false},    {"0.7.3", false}, {"0.7.4.0", true},
      {"0.7.x", false},  // "x" counts as 0
      {"0.7.99999999999999999999", false},  // too large for 64 bits: 0
      {"", false},      {"0.7.5-beta", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate));
    EXPECT_EQ(newer(c.candidate), c.newer);
  }
}

TEST(Manifest, Base64DropsPaddingAndRefusesOtherAlphabets) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  // A lone T holds the six bits 010011; two zero bits fill the byte to 01001100, which is L. "="
  // is skipped wherever it stands, so TW=Fu reads as TWFu.
  const Case cases[] = {
      {"TWFu", "Man"},   {"TWE=", "Ma"},  {"TWE", "Ma"},        {"TQ==", "M"}, {"TQ", "M"},
      {"", ""},          {"T", "L"},      {"TW=Fu", "Man"},     {"+/+/", "\xfb\xff\xbf"},
      {"TW-u", std::nullopt},             {"TW_u", std::nullopt}, {"TW u", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(b64_decode(c.text), c.bytes);
  }
}

TEST(Manifest, HexPairsFromTheStart) {
  const std::uint8_t bytes[] = {0x00, 0xab, 0xff};
  EXPECT_EQ(hex(bytes), "00abff");
  // The explicit length is needed because the first byte is zero and would end a C string.
  EXPECT_EQ(unhex("00AbfF"), std::string("\x00\xab\xff", 3));
  EXPECT_EQ(unhex(""), std::string());
  EXPECT_EQ(unhex("0g"), std::nullopt);
  EXPECT_EQ(unhex("abc"), std::nullopt);
}

TEST(Release, KeyIsAValidPointAndLabelFourteenAscii) {
  ASSERT_EQ(RELEASE_KEY.size(), 64u);
  // Lower case matters: publish() refuses a server key that differs from this one just in the case
  // of its letters.
  for (const char c : RELEASE_KEY) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  EXPECT_TRUE(crypto::ed25519::decode(test::hex_array<32>(RELEASE_KEY)).has_value());
  ASSERT_EQ(RELEASE_LABEL.size(), 14u);
  for (const char c : RELEASE_LABEL) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
}

}  // namespace
}  // namespace zepa::update
