/*
 * Pins the wire format of the plain and the sealed messages, and the rules their decoders follow.
 * The usual pattern is to encode a known value, compare it with golden hex, decode it again, and
 * then try inputs that are one byte short, too long or wrongly marked. Multi-byte numbers travel
 * little-endian. Fixed-size messages may carry extra bytes where a test shows it, while names and
 * pairing messages fill the rest of the datagram.
 */
#include "proto/packets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.hpp"

namespace zepa::proto {
namespace {

using test::hex;
using test::hex_of;

Hello sample_hello() {
  Hello hello;
  hello.name = "Ana";
  // Token, nonce and tag use rising bytes from different ranges, so a swapped field or a wrong
  // byte order shows in the hex.
  hello.token = 0x0102030405060708;
  hello.flags = HELLO_HEVC | FIT_MATCH;
  hello.width = 1920;
  hello.height = 1080;
  hello.fps = 60;
  hello.kbps = 20000;
  for (std::size_t i = 0; i < 16; ++i) {
    hello.nonce[i] = static_cast<std::uint8_t>(0xa0 + i);
    hello.tag[i] = static_cast<std::uint8_t>(0xc0 + i);
  }
  return hello;
}

TEST(Hello, GoldenBytesAndRoundTrip) {
  // 1920 is 0x0780 and goes out as 80 07; 20000 is 0x4e20 and goes out as 20 4e 00 00. The fields
  // before the name add up to 56 bytes.
  const Bytes bytes = sample_hello().encode();
  EXPECT_EQ(hex_of(bytes),
            "025a455041"                          // kind, magic
            "0807060504030201"                    // token
            "09"                                  // flags
            "8007" "3804" "3c00" "204e0000"       // width, height, fps, kbps
            "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"    // nonce
            "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"    // tag
            "416e61");                            // name
  const auto decoded = Hello::decode(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->name, "Ana");
  EXPECT_EQ(decoded->token, 0x0102030405060708u);
  EXPECT_EQ(decoded->flags, 9);
  EXPECT_EQ(decoded->width, 1920);
  EXPECT_EQ(decoded->height, 1080);
  EXPECT_EQ(decoded->fps, 60);
  EXPECT_EQ(decoded->kbps, 20000u);
  EXPECT_EQ(decoded->nonce, sample_hello().nonce);
  EXPECT_EQ(decoded->tag, sample_hello().tag);
}

TEST(Hello, NamesAreCutAtWholeCharacters) {
  struct Case {
    std::string name, sent;
  };
  const std::string three = "\xe2\x82\xac";  // one 3-byte character
  std::string eleven, ten;
  for (int i = 0; i < 11; ++i) eleven += three;
  for (int i = 0; i < 10; ++i) ten += three;
  // A name gets at most 32 bytes and is never cut inside a character. Eleven 3-byte characters
  // need 33 bytes, so ten go out as 30; 31 letters plus one such character need 34, so the letters
  // go alone.
  const Case cases[] = {
      {std::string(40, 'x'), std::string(32, 'x')},
      {eleven, ten},
      {std::string(31, 'x') + three, std::string(31, 'x')},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hello hello = sample_hello();
    hello.name = c.name;
    const Bytes bytes = hello.encode();
    EXPECT_EQ(bytes.size(), Hello::HEADER_SIZE + c.sent.size());
    EXPECT_EQ(Hello::decode(bytes)->name, c.sent);
  }
}

TEST(Hello, DecodeEdgeCases) {
  Bytes bytes = sample_hello().encode();
  bytes.resize(Hello::HEADER_SIZE);
  EXPECT_EQ(Hello::decode(bytes)->name, "");
  // The header without a name is valid and decodes to an empty one, but 55 bytes is one short of
  // the header.
  EXPECT_FALSE(Hello::decode(std::span(bytes).first(55)).has_value());
  Bytes bad_magic = bytes;
  bad_magic[4] = 'B';
  EXPECT_FALSE(Hello::decode(bad_magic).has_value());

  // A 120-byte datagram: only bytes 56-87 are the name.
  Bytes long_one = bytes;
  // Of these 64 letters the first 32 are taken: the alphabet once, then a to f.
  for (int i = 0; i < 64; ++i) long_one.push_back(static_cast<std::uint8_t>('a' + i % 26));
  ASSERT_EQ(long_one.size(), 120u);
  EXPECT_EQ(Hello::decode(long_one)->name, "abcdefghijklmnopqrstuvwxyzabcdef");

  // Invalid UTF-8 arrives as U+FFFD.
  Bytes invalid = bytes;
  // The stray 0xff becomes one replacement character. The unfinished pair e2 82 at the end also
  // becomes one, not two.
  for (std::uint8_t b : {0x61, 0xff, 0x62, 0xe2, 0x82}) invalid.push_back(b);
  EXPECT_EQ(Hello::decode(invalid)->name, "a\xef\xbf\xbd" "b\xef\xbf\xbd");
}

TEST(Config, GoldenBytesAndDecodeRules) {
  Config config;
  config.status = 0;
  config.width = 1280;
  config.height = 720;
  config.fps = 30;
  for (std::size_t i = 0; i < 16; ++i) config.host_nonce[i] = static_cast<std::uint8_t>(i);
  config.host_id = 0x1122334455667788;
  const auto bytes = config.encode();
  EXPECT_EQ(hex_of(bytes), "0300" "0005" "d002" "1e00" "000102030405060708090a0b0c0d0e0f" "8877665544332211");

  // The message is exactly 32 bytes: kind, status, three 2-byte numbers, 16 nonce bytes and an
  // 8-byte id.
  EXPECT_FALSE(Config::decode(std::span(bytes).first(31)).has_value());
  Bytes longer(bytes.begin(), bytes.end());
  longer.resize(40, 0xee);
  const auto decoded = Config::decode(longer);
  ASSERT_TRUE(decoded.has_value());
  // Encoding the decoded value again compares all fields at once, and shows that the eight extra
  // bytes were ignored.
  EXPECT_EQ(decoded->encode(), bytes);
  Bytes wrong_kind(bytes.begin(), bytes.end());
  wrong_kind[0] = 2;
  EXPECT_FALSE(Config::decode(wrong_kind).has_value());

  // With status 1 the sizes, rate and nonce are zero here: 22 bytes, hence 44 zero digits, between
  // status and id.
  const Config pairing{1, 0, 0, 0, {}, 0x1122334455667788};
  EXPECT_EQ(hex_of(pairing.encode()), "0301" + std::string(44, '0') + "8877665544332211");
}

TEST(Discovery, GoldenBytesAndDecodeRules) {
  EXPECT_EQ(hex_of(encode_discover()), "095a455041");
  EXPECT_TRUE(is_discover(encode_discover()));
  // A trailing byte is accepted, but a missing or wrong magic byte is not.
  EXPECT_TRUE(is_discover(hex("095a45504100")));
  EXPECT_FALSE(is_discover(hex("095a4550")));
  EXPECT_FALSE(is_discover(hex("095a455042")));

  const DiscoverReply reply{0x0807060504030201, "PC \xd9\x85"};
  const Bytes bytes = reply.encode();
  EXPECT_EQ(hex_of(bytes), "0a5a455041" "0102030405060708" "504320d985");
  const auto decoded = DiscoverReply::decode(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->host_id, reply.host_id);
  EXPECT_EQ(decoded->name, reply.name);
  // Kind, magic and id take 13 bytes. At that length the name is empty, and one byte less is
  // refused.
  EXPECT_EQ(DiscoverReply::decode(std::span(bytes).first(13))->name, "");
  EXPECT_FALSE(DiscoverReply::decode(std::span(bytes).first(12)).has_value());
  EXPECT_EQ(DiscoverReply::decode(hex("0a5a4550410102030405060708ff41"))->name, "\xef\xbf\xbd" "A");
  EXPECT_FALSE(DiscoverReply::decode(hex("0b5a4550410102030405060708")).has_value());
}

TEST(Pairing, GoldenBytesAndDecodeRules) {
  const PairRequest request{0x0102030405060708, {0x41, 0x99}};
  const Bytes bytes = request.encode();
  EXPECT_EQ(hex_of(bytes), "0f5a455041" "0807060504030201" "4199");
  const auto decoded = PairRequest::decode(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->token, request.token);
  EXPECT_EQ(decoded->message, request.message);
  // Here 13 bytes are too few, unlike the discovery reply: a pairing request must carry at least
  // one message byte.
  EXPECT_FALSE(PairRequest::decode(std::span(bytes).first(13)).has_value());
  Bytes bad_magic = bytes;
  bad_magic[1] = 'z';
  EXPECT_FALSE(PairRequest::decode(bad_magic).has_value());

  const std::vector<std::uint8_t> message = {0x42, 1, 2};
  EXPECT_EQ(hex_of(encode_pair_reply(message)), "10420102");
  const Bytes reply = encode_pair_reply(message);
  const auto answer = decode_pair_reply(reply);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(Bytes(answer->begin(), answer->end()), message);
  EXPECT_FALSE(decode_pair_reply(hex("10")).has_value());
  EXPECT_FALSE(decode_pair_reply(hex("0f42")).has_value());
}

TEST(SealedPayloads, GoldenBytesAndReceiverRules) {
  // The initializer order is not the wire order: 3 and 1, given sixth and last, are sent first.
  // Negative numbers go as two's complement, so -2 becomes fe ff.
  const PadState pad{0x1234, -2, 300, -32768, 32767, 3, 10, 255, 1};
  const auto pad_bytes = pad.encode();
  EXPECT_EQ(hex_of(pad_bytes), "0301" "3412" "0aff" "feff" "2c01" "0080" "ff7f");
  const auto pad_back = PadState::decode(pad_bytes);
  ASSERT_TRUE(pad_back.has_value());
  EXPECT_EQ(pad_back->encode(), pad_bytes);
  // 13 bytes plus 25 of sealing overhead give the 38 in the remark.
  EXPECT_FALSE(PadState::decode(std::span(pad_bytes).first(13)).has_value());  // a 38-byte packet

  EXPECT_EQ(hex_of(encode_ping(0x0102030405060708)), "0807060504030201");
  EXPECT_EQ(decode_ping(encode_ping(77)), 77u);
  EXPECT_FALSE(decode_ping(hex("01020304050607")).has_value());

  Pong pong;
  // The pong returns the ping's payload bytes, and player_time reads the number back out of them.
  pong.echo = encode_ping(5);
  pong.host_time = 9;
  EXPECT_EQ(hex_of(pong.encode()), "0500000000000000" "0900000000000000");
  EXPECT_EQ(Pong::decode(pong.encode())->player_time(), 5u);
  const auto pong_bytes = pong.encode();
  EXPECT_FALSE(Pong::decode(std::span(pong_bytes).first(15)).has_value());

  EXPECT_EQ(hex_of(Rumble{2, 128, 255}.encode()), "0280ff");
  EXPECT_EQ(Rumble::decode(hex("0280ff"))->small, 255);
  EXPECT_FALSE(Rumble::decode(hex("0780ff")).has_value());  // slot 7
  EXPECT_FALSE(Rumble::decode(hex("0280")).has_value());
  EXPECT_EQ(motor_speed(255), 65535);

  struct Case {
    std::uint32_t sent, taken;
  };
  // A round trip clamps to the range 500 to 300000: 100 comes back as 500 and 1000000 as 300000,
  // while 20000 passes unchanged.
  for (const Case c : {Case{100, 500}, Case{1'000'000, 300000}, Case{20000, 20000}}) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(decode_bitrate(encode_bitrate(c.sent)), c.taken);
  }
  EXPECT_EQ(hex_of(encode_bitrate(20000)), "204e0000");
  EXPECT_FALSE(decode_bitrate(hex("204e00")).has_value());
}

}  // namespace
}  // namespace zepa::proto
