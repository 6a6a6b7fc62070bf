/*
 * Drives the UDP relay link over real loopback sockets: the datagram layouts, the asking client,
 * the host's room and the player's pump. In the fixtures the test's own socket plays the relay,
 * and the room or pump moves data only when the test calls its pass(), so a test sends, passes
 * until the datagram shows up, then compares it. Two clocks are at work. Real time bounds the
 * waits for the loopback, while the silence and registration limits follow a manual clock that
 * stands still until a test advances it.
 */
#include "link/relay.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "link/pump.hpp"
#include "link/room.hpp"
#include "link/texts.hpp"
#include "support/fake_clock.hpp"
#include "support/hex.hpp"

namespace zepa::link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Sixteen different bytes, so a swapped or shifted byte in a datagram shows in the expected hex.
RoomId room_id() { return test::hex_array<16>("00112233445566778899aabbccddeeff"); }

// A socket of the test on 127.0.0.1 and its address.
struct End {
  os::UdpSocket socket = *roomy_udp(os::LOOPBACK);
  // Read from the bound socket, so `socket` has to stay declared before it: members are
  // initialized in declaration order.
  os::Ipv4 address = *os::local_address(socket);

  // A failed ASSERT_TRUE returns from this function only. The failure is recorded, but the calling
  // test goes on.
  void send(const Bytes& bytes, const os::Ipv4& to) const { ASSERT_TRUE(os::send_to(socket, bytes, to)); }
  // The next datagram within a second, with its source; nothing on a time-out.
  std::optional<std::pair<Bytes, os::Ipv4>> take(std::chrono::milliseconds wait = 1000ms) const {
    (void)os::set_receive_timeout(socket, wait);
    Bytes buffer(RELAY_BUFFER);
    const auto got = os::recv_from(socket, buffer);
    if (!got || got->outcome != os::Received::Outcome::Datagram) return std::nullopt;
    // Cut to the received size, so that comparing the whole vector also checks the datagram's
    // length.
    buffer.resize(got->size);
    return std::make_pair(buffer, got->from);
  }
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(RelayDatagrams, LayoutsAndTheHostDataCheck) {
  Token token{};
  token.fill(0x5a);
  // The first byte is the kind, 01 to register and 02 to join. The same four bytes follow in both,
  // then the 16 of the room; only a registration ends with the 16 of the token.
  EXPECT_EQ(test::hex_of(register_datagram(room_id(), token)),
            "015a455231" "00112233445566778899aabbccddeeff" "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
  EXPECT_EQ(test::hex_of(join_datagram(room_id())), "025a455231" "00112233445566778899aabbccddeeff");

  // A header is five bytes, the kind 03 and a four-byte guest number. Without at least one byte of
  // payload it is no host data, nor is a full-sized datagram of another kind.
  const Bytes five = test::hex("0301000000");
  EXPECT_FALSE(host_data(five));
  EXPECT_FALSE(host_data(test::hex("04010000002a")));
  const Bytes data = test::hex("03040302012a");
  const auto six = host_data(data);
  ASSERT_TRUE(six);
  // The number is little-endian: 04 03 02 01 on the wire reads as 0x01020304, and the one byte
  // left is the payload.
  EXPECT_EQ(six->guest, 0x01020304u);
  EXPECT_EQ(test::hex_of(six->datagram), "2a");
}

TEST(RelayAddr, DefaultPortAndTheFailureText) {
  EXPECT_EQ(relay_addr("127.0.0.1")->text(), "127.0.0.1:47820");
  EXPECT_EQ(relay_addr("127.0.0.1:5000")->text(), "127.0.0.1:5000");
  // The bracketed IPv6 form is refused because the relay is reached by IPv4, and 99999 is above
  // the highest port, 65535.
  for (const std::string_view bad : {"[::1]:5000", "", "127.0.0.1:99999"}) {
    SCOPED_TRACE(bad);
    const auto address = relay_addr(bad);
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error().message, "cannot find the server " + std::string(bad));
  }
  EXPECT_EQ(relay_silent("127.0.0.1:9"), "the relay server 127.0.0.1:9 did not answer (is UDP 47820 open?)");
}

// The relay's answers to one ask, each sent once the request has arrived.
struct Script {
  std::vector<Bytes> answers;    // by request; an empty one is silence
  std::optional<Bytes> stray;    // sent from another port just before each answer
};

// Runs `ask` against a scripted relay; the result and how many requests reached it.
std::pair<bool, int> ask_relay(const Script& script, int tries) {
  // The relay runs on its own thread because ask() blocks until it is answered or out of tries.
  End relay, stranger;
  End asker;
  std::atomic<int> requests = 0;
  std::atomic<bool> done = false;
  std::thread server([&] {
    while (!done) {
      // The short wait lets the loop look at `done` again even when no request comes.
      const auto request = relay.take(20ms);
      if (!request) continue;
      // Counted before the script is consulted, so requests past its end or met with silence are
      // in the result too.
      const std::size_t index = static_cast<std::size_t>(requests++);
      if (index >= script.answers.size()) continue;
      // Sent first, so the asker meets the stranger's datagram before the relay's own answer to
      // the same request.
      if (script.stray) stranger.send(*script.stray, request->second);
      if (!script.answers[index].empty()) relay.send(script.answers[index], request->second);
    }
  });
  const bool accepted = ask(asker.socket, relay.address, join_datagram(room_id()), tries);
  std::this_thread::sleep_for(50ms);  // a retry sent in error would arrive by now
  // The thread uses this function's locals by reference, so it must be stopped and joined before
  // they go out of scope.
  done = true;
  server.join();
  return {accepted, requests.load()};
}

TEST(RelayAsk, JudgesTheRelaysFirstAnswer) {
  struct Case {
    const char* name;
    Script script;
    int tries;
    bool accepted;
    int requests;
  };
  // A first byte of 4 accepts whatever follows it, and 1 refuses for good. In the stranger's case
  // the first request brings only the stray 4; had that counted, one request would have been
  // enough instead of two. The 65-byte answer also starts with 4, yet the ask succeeds only with
  // the second request.
  const Case cases[] = {
      {"accepted", {{{4, 9, 9}}, {}}, 3, true, 1},
      {"refused once, not retried", {{{1}}, {}}, 3, false, 1},
      {"a stranger's accept does not count", {{{}, {4}}, Bytes{4}}, 3, true, 2},
      {"an oversized answer ends only its try", {{Bytes(65, 4), {4}}, {}}, 3, true, 2},
      {"silence uses every try", {{{}, {}}, {}}, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [accepted, requests] = ask_relay(c.script, c.tries);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(requests, c.requests);
  }
}

// Passes until `done` or a second of real time.
template <class Pass, class Done>
bool pass_until(Pass pass, Done done) {
  // Taken from the real clock, since the manual one would never reach a deadline by itself.
  const auto deadline = os::MonotonicClock::now() + 1s;
  while (os::MonotonicClock::now() < deadline) {
    pass();
    // `done` is asked once after each pass, and callers let it receive datagrams, so whatever it
    // takes from a socket is consumed.
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A room between two sockets of the test, one as the relay and one as the game session. `room_` is
// declared last and so destroyed before the clock and the sockets it works with.
class RoomTest : public ::testing::Test {
 protected:
  RoomTest() {
    Token token{};
    HostRoom::Parts parts{*roomy_udp(os::ANY_ADDRESS), relay_.address, register_datagram(room_id(), token),
                          session_.address.port, clock_};
    // The room listens on all addresses, which is no address to send to, so the test pairs its
    // port with the loopback. This must be read before `parts` is moved from.
    room_socket_ = os::with_port(os::LOOPBACK, os::local_address(parts.relay_socket)->port);
    room_.emplace(std::move(parts));
  }
  // Relay data for `guest` until the session socket has it; its source address.
  std::optional<os::Ipv4> deliver(std::uint32_t guest, const Bytes& payload) {
    Bytes data(HOST_DATA_HEADER);
    put_host_header(data, guest);
    data.insert(data.end(), payload.begin(), payload.end());
    relay_.send(data, room_socket_);
    std::optional<os::Ipv4> from;
    // Each round gives the room one pass and the session socket a millisecond. A datagram with
    // another payload is dropped and the wait goes on.
    pass_until([&] { room_->pass(); }, [&] {
      const auto got = session_.take(1ms);
      if (got && got->first == payload) from = got->second;
      return from.has_value();
    });
    return from;
  }

  test::ManualClock clock_;
  End relay_, session_;
  os::Ipv4 room_socket_;
  std::optional<HostRoom> room_;
};

TEST_F(RoomTest, EachGuestNumberGetsItsOwnSocketAndItsAnswersCarryItsNumber) {
  const auto first = deliver(7, text("hello"));
  const auto second = deliver(8, text("world"));
  ASSERT_TRUE(first && second);
  // The session tells guests apart by source port alone, as they share one address.
  EXPECT_NE(first->port, second->port);
  // Bound to 127.0.0.2 (Wine 8 sends from such a socket with 127.0.0.1 all the same).
  ASSERT_EQ(room_->guests().entries().size(), 2u);
  for (const auto& entry : room_->guests().entries()) {
    EXPECT_EQ(os::local_address(entry.socket)->address, GUEST_ADDRESS.address);
  }
  // A known number keeps its socket, so the session sees the same source as before.
  EXPECT_EQ(deliver(7, text("again")), first);

  session_.send(text("to seven"), *first);
  session_.send(text("to eight"), *second);
  std::vector<Bytes> answers;
  pass_until([&] { room_->pass(); }, [&] {
    if (const auto got = relay_.take(1ms)) answers.push_back(got->first);
    return answers.size() == 2;
  });
  // Each answer comes back behind 03 and its guest's number, 7 as 07 00 00 00. The comparison
  // fixes the order as well.
  EXPECT_EQ(answers, (std::vector<Bytes>{concat({test::hex("0307000000"), text("to seven")}),
                                         concat({test::hex("0308000000"), text("to eight")})}));
}

TEST_F(RoomTest, IgnoresShortDataAndStrangersAndReRegistersAfterTwoSeconds) {
  // A header without payload from the relay, then well-formed data from another port: neither may
  // create a guest or reach the session.
  relay_.send(test::hex("0309000000"), room_socket_);
  End stranger;
  stranger.send(test::hex("03090000002a"), room_socket_);
  for (int i = 0; i < 20; ++i) {
    room_->pass();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(room_->guests().entries().empty());
  EXPECT_FALSE(session_.take(10ms));

  // The limit is strict. At exactly two seconds nothing is sent; one millisecond later the
  // registration goes out again.
  clock_.advance(2s);
  room_->pass();
  EXPECT_FALSE(relay_.take(50ms));
  clock_.advance(1ms);
  room_->pass();
  const auto registration = relay_.take();
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->first.size(), REGISTER_SIZE);
}

TEST(GuestTable, DropsSilentGuestsAtThirtySecondsAndTheLongestSilentAtTheCap) {
  // The table only stores the sockets it is given, so an unopened one will do and no port is used.
  const GuestTable::MakeSocket make = [] { return Result<os::UdpSocket>(os::UdpSocket()); };
  const Time start{std::chrono::hours(1)};
  GuestTable table;
  ASSERT_TRUE(table.hear(1, start, make));
  // Silence of 29.999 s keeps a guest and 30 s drops it, so the limit itself already counts as too
  // long.
  table.prune(start + 29999ms);
  EXPECT_EQ(table.entries().size(), 1u);
  table.prune(start + 30s);
  EXPECT_TRUE(table.entries().empty());

  // Number 0 arrives first but is heard again last; number 1 is then the longest silent.
  for (std::uint32_t n = 0; n < MAX_ROOM_GUESTS; ++n) table.hear(n, start + std::chrono::seconds(n), make);
  table.hear(0, start + 100s, make);
  // The table is full here, so a new number costs an old one its place: number 1, last heard at
  // one second, while number 0 was refreshed at 100.
  table.hear(1000, start + 101s, make);
  ASSERT_EQ(table.entries().size(), MAX_ROOM_GUESTS);
  std::vector<std::uint32_t> numbers;
  for (const auto& entry : table.entries()) numbers.push_back(entry.number);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1u), 0);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0u), 1);
  EXPECT_EQ(numbers.back(), 1000u);

  const GuestTable::MakeSocket failing = [] { return Result<os::UdpSocket>(fail("no socket")); };
  // A guest whose socket cannot be made is refused with null, and the full table keeps its size:
  // nobody is evicted for a newcomer that fails.
  EXPECT_EQ(table.hear(2000, start + 102s, failing), nullptr);
  EXPECT_EQ(table.entries().size(), MAX_ROOM_GUESTS);
}

class PumpTest : public ::testing::Test {
 protected:
  PumpTest() {
    RelayPump::Parts parts{*roomy_udp(os::ANY_ADDRESS), relay_.address, *roomy_udp(os::LOOPBACK),
                           join_datagram(room_id()), clock_};
    // Both addresses are read before the sockets move into the pump, which is then their owner.
    pump_relay_side_ = os::with_port(os::LOOPBACK, os::local_address(parts.relay_socket)->port);
    local_ = *os::local_address(parts.local);
    pump_.emplace(std::move(parts));
  }
  std::optional<Bytes> at(const End& end) {
    std::optional<Bytes> got;
    pass_until([&] { pump_->pass(); }, [&] {
      if (const auto d = end.take(1ms)) got = d->first;
      return got.has_value();
    });
    return got;
  }

  test::ManualClock clock_;
  End relay_;
  os::Ipv4 pump_relay_side_, local_;
  std::optional<RelayPump> pump_;
};

TEST_F(PumpTest, CarriesBothWaysAndFollowsTheLatestSender) {
  // The literal is split because a hex escape takes every hex digit after it, and the "ea" of
  // "early" would join the 03.
  relay_.send(text("\x03" "early"), pump_relay_side_);  // no peer yet: dropped
  End player;
  player.send(text("hi"), local_);
  // Towards the relay the pump puts the byte 03 in front of the player's datagram; towards the
  // player it takes it off again.
  EXPECT_EQ(at(relay_), text("\x03hi"));
  relay_.send(text("\x03yo"), pump_relay_side_);
  // This is the player's first datagram, which also shows that "early" was dropped and not kept
  // for later.
  EXPECT_EQ(at(player), text("yo"));

  End moved;
  moved.send(text("new port"), local_);
  EXPECT_EQ(at(relay_), text("\x03new port"));
  relay_.send(text("\x03there"), pump_relay_side_);
  EXPECT_EQ(at(moved), text("there"));
  EXPECT_FALSE(player.take(10ms));
}

TEST_F(PumpTest, ClosesAfterTwentySecondsOfRelaySilenceAndAOneByteDataIsLife) {
  // After 5.001 s without the relay the pump repeats its join request.
  clock_.advance(5s + 1ms);
  const auto join = join_datagram(room_id());
  EXPECT_EQ(at(relay_), Bytes(join.begin(), join.end()));
  clock_.advance(10s);
  // Sent at 15.001 s, within the limit. The 03 carries no payload for the player but still
  // restarts the count of silence.
  relay_.send(Bytes{3}, pump_relay_side_);
  for (int i = 0; i < 50; ++i) {
    EXPECT_NE(pump_->pass(), RelayPump::Pass::Closed);
    std::this_thread::sleep_for(1ms);
  }
  // Counted from that byte, exactly 20 s is still allowed and 20.001 s closes the pump. Had the
  // byte not counted, the silence would be 35.001 s here and the pump closed already.
  clock_.advance(20s);
  EXPECT_NE(pump_->pass(), RelayPump::Pass::Closed);
  clock_.advance(1ms);
  EXPECT_EQ(pump_->pass(), RelayPump::Pass::Closed);
  run_pump(*pump_);  // returns at once

  // Both sockets close with the pump: its local port is free again.
  pump_.reset();
  auto again = os::udp_socket();
  ASSERT_TRUE(again);
  EXPECT_TRUE(os::bind(*again, local_));
}

}  // namespace
}  // namespace zepa::link
