/*
 * Exercises the sealed datagram format and the link that carries it. In the loopback tests one
 * Link sends, the raw datagram is read from a socket the fixture keeps, and the peer Link opens
 * it, so the bytes on the wire can be measured in between. Other tests call the free functions
 * seal and open with a fixed key, or rebuild a packet through the raw cipher and compare. The last
 * test pins the key and tag derivations to fixed hex, so a change there that would break paired
 * devices fails here.
 */
#include "proto/link.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "proto/socket.hpp"
#include "support/allocations.hpp"
#include "support/hex.hpp"

namespace zepa::proto {
namespace {

using test::hex_array;
using test::hex_of;

const Key KEY = hex_array<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// A host link and a player link over two loopback sockets, and a receive helper.
struct LoopbackPair {
  // Port 0 lets the system choose a free port, so the constructor has to read both ports back
  // before it can tell either link where its peer is.
  os::UdpSocket host_socket = *make_socket(0);
  os::UdpSocket player_socket = *make_socket(0);
  std::unique_ptr<Link> host, player;

  LoopbackPair() {
    const auto host_port = os::local_address(host_socket)->port;
    const auto player_port = os::local_address(player_socket)->port;
    // The link gets a duplicate, while the fixture keeps the original handle on the same port.
    // That is how a test can read a raw datagram the link has not touched.
    host = std::make_unique<Link>(*os::duplicate(host_socket), os::with_port(os::LOOPBACK, player_port), KEY, Role::Host);
    player =
        std::make_unique<Link>(*os::duplicate(player_socket), os::with_port(os::LOOPBACK, host_port), KEY, Role::Player);
    // Without a time-out a lost datagram would block the test for good. The concurrent test also
    // uses it to leave its receive loop.
    EXPECT_TRUE(os::set_receive_timeout(host_socket, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(os::set_receive_timeout(player_socket, std::chrono::milliseconds(2000)));
  }

  std::vector<std::uint8_t> receive(const os::UdpSocket& socket) {
    // Larger than the biggest UDP datagram, so nothing is cut off before the size is compared.
    std::vector<std::uint8_t> buffer(70000);
    const auto got = os::recv_from(socket, buffer);
    EXPECT_TRUE(got.has_value());
    // A time-out or an error gives an empty vector, which the callers' size checks turn into a
    // failure before open is reached.
    if (!got || got->outcome != os::Received::Outcome::Datagram) return {};
    buffer.resize(got->size);
    return buffer;
  }
};

TEST(Link, CountsFromOneAndOpensOnThePeer) {
  LoopbackPair pair;
  const std::vector<std::uint8_t> payload = {1, 2, 3};
  for (std::uint64_t expected = 1; expected <= 3; ++expected) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(pair.player->send(PacketKind::Ping, payload));
    auto datagram = pair.receive(pair.host_socket);
    ASSERT_EQ(datagram.size(), payload.size() + SEALED_OVERHEAD);
    const auto opened = pair.host->open(datagram);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->counter, expected);
    EXPECT_EQ(opened->kind, PacketKind::Ping);
    EXPECT_EQ(std::vector<std::uint8_t>(opened->payload.begin(), opened->payload.end()), payload);
  }
  // The other direction has its own counter.
  ASSERT_TRUE(pair.host->send(PacketKind::Bye, {}));
  auto datagram = pair.receive(pair.player_socket);
  // An empty payload leaves just the overhead: 1 kind byte, 8 counter bytes and a 16-byte tag make
  // 25. The 24-byte prefix below is thus shorter than any valid packet.
  ASSERT_EQ(datagram.size(), 25u);
  const auto opened = pair.player->open(datagram);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->counter, 1u);
  EXPECT_EQ(opened->kind, PacketKind::Bye);
  EXPECT_TRUE(opened->payload.empty());
  EXPECT_FALSE(pair.player->open(std::span(datagram).first(24)).has_value());
}

TEST(Link, EveryFlippedByteAndOwnRoleFailToOpen) {
  std::vector<std::uint8_t> payload(40);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> sealed(payload.size() + SEALED_OVERHEAD);
  ASSERT_TRUE(seal(KEY, Role::Player, PacketKind::Input, 42, payload, sealed));
  // Opening a copy keeps the sealed bytes intact for the flips and for the two links below.
  auto copy = sealed;
  ASSERT_TRUE(open(KEY, Role::Player, copy).has_value());

  // The sweep covers all 65 bytes: kind at 0, counter at 1 to 8, ciphertext at 9 to 48 and tag at
  // 49 to 64. A single changed bit in any of them must be refused.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    SCOPED_TRACE(i);
    auto flipped = sealed;
    flipped[i] ^= 0x01;
    EXPECT_FALSE(open(KEY, Role::Player, flipped).has_value());
  }
  // Sealed by a player: a host link opens it, another player link with the same key does not.
  os::UdpSocket unused = *make_socket(0);
  const Link host(*os::duplicate(unused), std::nullopt, KEY, Role::Host);
  const Link player(*os::duplicate(unused), std::nullopt, KEY, Role::Player);
  copy = sealed;
  EXPECT_TRUE(host.open(copy).has_value());
  copy = sealed;
  EXPECT_FALSE(player.open(copy).has_value());
}

TEST(Link, LayoutAndNonceArePinned) {
  std::vector<std::uint8_t> sealed(2 + SEALED_OVERHEAD);
  ASSERT_TRUE(seal(KEY, Role::Host, PacketKind::Rumble, 0x0102, std::vector<std::uint8_t>{0xaa, 0xbb}, sealed));
  // Kind 14 is 0e, and counter 0x0102 follows as eight little-endian bytes starting 02 01.
  EXPECT_EQ(hex_of(std::span(sealed).first(9)), "0e0201000000000000");
  // The same bytes through the raw cipher: nonce = role, kind, 0, 0, counter; AAD = kind.
  std::vector<std::uint8_t> body = {0xaa, 0xbb};
  std::array<std::uint8_t, 16> tag{};
  // The leading 1 is the host's role. Having the role in the nonce lets both directions share one
  // key and the same counter values without repeating a nonce.
  const crypto::Nonce nonce = {1, 14, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(crypto::seal(KEY, nonce, std::vector<std::uint8_t>{14}, body, tag));
  EXPECT_EQ(hex_of(std::span(sealed).subspan(9)), hex_of(body) + hex_of(tag));
}

TEST(Link, LargePayloadsUseTheSameFormat) {
  LoopbackPair pair;
  for (std::size_t size : {std::size_t{1375}, std::size_t{1376}, std::size_t{5000}}) {
    SCOPED_TRACE(size);
    // The fill byte is the size modulo 256, for example 1375 gives 95 and 5000 gives 136.
    std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(size));
    ASSERT_TRUE(pair.host->send(PacketKind::Video, payload));
    auto datagram = pair.receive(pair.player_socket);
    ASSERT_EQ(datagram.size(), size + SEALED_OVERHEAD);
    const auto opened = pair.player->open(datagram);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(std::equal(opened->payload.begin(), opened->payload.end(), payload.begin(), payload.end()));
  }
}

TEST(Link, SendAllocatesNothingBelowTheStackLimit) {
  LoopbackPair pair;
  const std::vector<std::uint8_t> payload(STACK_PAYLOAD_LIMIT - 1, 0x33);
  ASSERT_TRUE(pair.host->send(PacketKind::Video, payload));  // warms this thread's cipher
  const std::size_t before = test::allocations_on_this_thread();
  // Nobody reads these datagrams, so the results are ignored; what counts is that a hundred sends
  // leave the allocation count unchanged.
  for (int i = 0; i < 100; ++i) (void)pair.host->send(PacketKind::Video, payload);
  EXPECT_EQ(test::allocations_on_this_thread(), before);
  const std::vector<std::uint8_t> large(STACK_PAYLOAD_LIMIT, 0x33);
  (void)pair.host->send(PacketKind::Video, large);
  EXPECT_GT(test::allocations_on_this_thread(), before);  // the counter does see allocations
}

TEST(Link, ConcurrentSendersNeverReuseACounter) {
  LoopbackPair pair;
  constexpr int THREADS = 4, EACH = 250;
  std::vector<std::thread> senders;
  for (int t = 0; t < THREADS; ++t) {
    senders.emplace_back([&pair, t] {
      const std::vector<std::uint8_t> payload(100, static_cast<std::uint8_t>(t));
      for (int i = 0; i < EACH; ++i) (void)pair.player->send(PacketKind::Input, payload);
    });
  }
  std::set<std::uint64_t> counters;
  std::size_t received = 0;
  std::vector<std::uint8_t> buffer(2048);
  // Reading starts while the senders still run, so the socket's receive buffer is drained as it
  // fills.
  while (received < THREADS * EACH) {
    const auto got = os::recv_from(pair.host_socket, buffer);
    ASSERT_TRUE(got.has_value());
    if (got->outcome == os::Received::Outcome::TimedOut) break;
    ++received;
    const auto opened = pair.host->open(std::span(buffer).first(got->size));
    ASSERT_TRUE(opened.has_value());
    // insert reports false for a counter seen before, which is how reuse shows up.
    EXPECT_TRUE(counters.insert(opened->counter).second) << opened->counter;
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(received, static_cast<std::size_t>(THREADS * EACH));
  // Counters start at 1, so 1000 sends use 1 to 1000 and leave 1001 as the next. Together with the
  // highest value below, this rules out gaps as well as repeats.
  EXPECT_EQ(pair.player->next_counter(), static_cast<std::uint64_t>(THREADS * EACH + 1));
  if (!counters.empty()) {
    EXPECT_EQ(*counters.rbegin(), static_cast<std::uint64_t>(THREADS * EACH));
  }
}

TEST(Derivations, ArePinnedAndDependOnEveryInput) {
  Key pairing;
  NonceBytes player_nonce, host_nonce;
  for (std::size_t i = 0; i < 32; ++i) pairing[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < 16; ++i) {
    player_nonce[i] = static_cast<std::uint8_t>(0x40 + i);
    host_nonce[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  EXPECT_EQ(hex_of(session_key(pairing, player_nonce, host_nonce)),
            "bb2007bf4df4dd29b45aa7727e1c39b6b89357dd50cd1ea90ee9dd5a426c067f");
  // Swapping the two nonces must give another key, so the argument order is part of the protocol.
  EXPECT_EQ(hex_of(session_key(pairing, host_nonce, player_nonce)),
            "9b0b716fdcf8a4fb0d5e7079049b5f30f83aaa5b7d5232a98c56c4b2b285b036");
  const std::uint64_t token = 0x0123456789abcdef;
  EXPECT_EQ(hex_of(hello_tag(pairing, token, player_nonce)), "737e3931e74c87a4e4050ab733c8fbc6");
  EXPECT_NE(hello_tag(pairing, token + 1, player_nonce), hello_tag(pairing, token, player_nonce));
  EXPECT_NE(hello_tag(pairing, token, host_nonce), hello_tag(pairing, token, player_nonce));
  EXPECT_EQ(hex_of(code_key("ABCDEFGHJKMNPQRSTVWXYZ2345")),
            "a336de5399f1c41e00c7a38f1fdcabd36c05d9e8571d5c94a4f0631f92d747f9");
  EXPECT_NE(code_key("ABCDEFGHJKMNPQRSTVWXYZ2346"), code_key("ABCDEFGHJKMNPQRSTVWXYZ2345"));
}

}  // namespace
}  // namespace zepa::proto
