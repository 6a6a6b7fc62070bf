/*
 * Exercises the pump that carries datagrams through a WebSocket, and the dialing that opens such a
 * tunnel. A test puts the player's frames into a stream in memory and calls pass(), which hands
 * their payloads to the local peer and writes local datagrams to the stream as frames, to be
 * decoded and compared. Dialing takes its pause, its printing and its tries as callbacks. As these
 * move a manual clock, a 45-second retry loop runs without waiting.
 */
#include "link/tunnel.hpp"

#include <gtest/gtest.h>

#include "link/relay.hpp"
#include "support/fake_clock.hpp"
#include "support/memory_stream.hpp"

namespace zepa::link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Kind = web::WebSocket::Kind;
// A WebSocket client masks its payloads with a four-byte key. A fixed one keeps the test's frames
// the same on every run.
constexpr std::array<std::uint8_t, 4> MASK = {1, 2, 3, 4};

Bytes frame(web::Opcode opcode, const Bytes& payload, web::Role sender) {
  Bytes out;
  web::encode_frame(out, true, opcode, payload, sender, MASK);
  return out;
}

// A pump between a WebSocket held in memory (as the bridge holds the player's) and a local
// socket, with the test's own socket standing for the session port.
struct Rig {
  test::ManualClock clock;
  // Owned by the pump's WebSocket once the constructor has run. This plain pointer stays for
  // feeding and reading the stream, and is good only while the pump lives.
  test::MemoryStream* stream = new test::MemoryStream;
  os::UdpSocket session = *roomy_udp(os::LOOPBACK);
  os::Ipv4 session_address = *os::local_address(session);
  os::UdpSocket local = *roomy_udp(os::LOOPBACK);
  // Read here because the constructor moves `local` into the pump, after which the socket can no
  // longer be asked.
  os::Ipv4 local_address = *os::local_address(local);
  std::optional<TunnelPump> pump;

  explicit Rig(bool fixed) {
    // With a fixed peer the pump knows from the start where payloads go; without one it has to
    // learn that from local traffic.
    pump.emplace(TunnelPump::Parts{web::WebSocket(std::unique_ptr<os::ByteStream>(stream), web::Role::Server),
                                   std::move(local), fixed ? std::optional(session_address) : std::nullopt, clock});
  }
  void arrive(web::Opcode opcode, const Bytes& payload) {
    // Framed as a client's message, since the pump holds the server's end. Several arrivals queue
    // up in the input and may be taken in one pass.
    const Bytes bytes = frame(opcode, payload, web::Role::Client);
    stream->input.insert(stream->input.end(), bytes.begin(), bytes.end());
  }
  std::optional<Bytes> at_session() {
    (void)os::set_receive_timeout(session, 200ms);
    Bytes buffer(2048);
    const auto got = os::recv_from(session, buffer);
    if (!got || got->outcome != os::Received::Outcome::Datagram) return std::nullopt;
    buffer.resize(got->size);
    return buffer;
  }
  // The frames the pump wrote so far, as (opcode, payload).
  std::vector<std::pair<web::Opcode, Bytes>> written() {
    std::vector<std::pair<web::Opcode, Bytes>> out;
    // Each call decodes from the start of the output and consumes nothing, so later calls return
    // the earlier frames again. It stops at the first bytes that are not a whole frame.
    std::span<std::uint8_t> rest(stream->output);
    for (web::Decoded d; (d = web::decode_frame(rest, web::Role::Client)).outcome == web::Decoded::Outcome::Frame;
         rest = rest.subspan(d.frame.size)) {
      out.emplace_back(d.frame.opcode, Bytes(d.frame.payload.begin(), d.frame.payload.end()));
    }
    return out;
  }
  // Passes until the local socket's datagrams are in (they cross the loopback).
  TunnelPump::Pass settle() {
    TunnelPump::Pass last = TunnelPump::Pass::Idle;
    for (int i = 0; i < 50; ++i) {
      last = pump->pass();
      // An ended pump is not passed again, so the caller sees Ended and not the result of some
      // later pass.
      if (last == TunnelPump::Pass::Ended) break;
      std::this_thread::sleep_for(1ms);
    }
    return last;
  }
};

TEST(TunnelPump, CarriesDatagramsBothWaysToTheFixedPeer) {
  Rig rig(true);
  rig.arrive(web::Opcode::Binary, {1, 2, 3});
  rig.arrive(web::Opcode::Ping, {9});
  // One pass takes both waiting messages: the data goes to the session and the ping is answered
  // with its own payload.
  EXPECT_EQ(rig.pump->pass(), TunnelPump::Pass::Busy);
  EXPECT_EQ(rig.at_session(), Bytes({1, 2, 3}));
  // Whatever the source, a local datagram goes out as one binary message.
  const os::UdpSocket other = *roomy_udp(os::LOOPBACK);
  ASSERT_TRUE(os::send_to(other, Bytes(1232, 7), rig.local_address));
  ASSERT_TRUE(os::send_to(rig.session, Bytes{5}, rig.local_address));
  rig.settle();
  const auto frames = rig.written();
  // The pong comes first because it was written in the earlier pass. The other two keep the order
  // in which they were sent.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], std::pair(web::Opcode::Pong, Bytes{9}));
  EXPECT_EQ(frames[1], std::pair(web::Opcode::Binary, Bytes(1232, 7)));
  EXPECT_EQ(frames[2], std::pair(web::Opcode::Binary, Bytes{5}));
  EXPECT_FALSE(rig.at_session());  // replies never go back to the other sender
}

TEST(TunnelPump, LearnsItsPeerFromTheFirstLocalSender) {
  Rig rig(false);
  rig.arrive(web::Opcode::Binary, {1});  // nobody to give it to yet
  rig.pump->pass();
  ASSERT_TRUE(os::send_to(rig.session, Bytes{2}, rig.local_address));
  rig.settle();
  rig.arrive(web::Opcode::Binary, {3});
  rig.pump->pass();
  // The 1 that came before any local sender was dropped, not queued, or it would arrive here ahead
  // of the 3.
  EXPECT_EQ(rig.at_session(), Bytes({3}));
  EXPECT_FALSE(rig.at_session());
}

TEST(TunnelPump, SilenceEndsItWhileTheHostStillSends) {
  Rig rig(true);
  rig.clock.advance(19s);
  rig.arrive(web::Opcode::Text, {'x'});  // any message counts as hearing the player
  EXPECT_NE(rig.pump->pass(), TunnelPump::Pass::Ended);
  // The text message at 19 s restarted the count. The host sends in each of the next 20 seconds,
  // which does not extend it: 20 s of the player's silence is still allowed, and 21 s ends the
  // pump.
  for (int second = 0; second < 20; ++second) {
    ASSERT_TRUE(os::send_to(rig.session, Bytes{4}, rig.local_address));
    rig.clock.advance(1s);
    ASSERT_NE(rig.settle(), TunnelPump::Pass::Ended) << second;
  }
  rig.clock.advance(1s);
  EXPECT_EQ(rig.pump->pass(), TunnelPump::Pass::Ended);
  for (const auto& [opcode, payload] : rig.written()) EXPECT_NE(opcode, web::Opcode::Close);
}

TEST(TunnelPump, EndsAtACloseOrABreakWithoutAnswering) {
  Rig closing(true);
  closing.arrive(web::Opcode::Close, {});
  EXPECT_EQ(closing.pump->pass(), TunnelPump::Pass::Ended);
  // The player's close is not answered with one. Only close(), called from this side, writes a
  // Close frame, and that one has an empty payload.
  EXPECT_TRUE(closing.stream->output.empty());

  Rig broken(true);
  broken.stream->end = true;
  EXPECT_EQ(broken.pump->pass(), TunnelPump::Pass::Ended);

  Rig stopped(true);
  stopped.pump->close();
  ASSERT_EQ(stopped.written().size(), 1u);
  EXPECT_EQ(stopped.written()[0], std::pair(web::Opcode::Close, Bytes{}));
}

TEST(TunnelPump, DropsDatagramsBeyondTheQueueCap) {
  Rig rig(true);
  rig.stream->room = 0;  // a tunnel that takes nothing
  const Bytes datagram(60000, 1);
  std::size_t sent = 0;
  while (sent * datagram.size() < 2 * web::MAX_QUEUE) {
    // Bursts of 20 datagrams, 1.2 million bytes, each followed by passes that drain the local
    // socket into the pump's queue. The loop goes on until at least twice the cap was offered.
    for (int i = 0; i < 20; ++i, ++sent) ASSERT_TRUE(os::send_to(rig.session, datagram, rig.local_address));
    ASSERT_NE(rig.settle(), TunnelPump::Pass::Ended);
  }
  // The stream takes everything again, so one pass writes out whatever the queue had kept.
  rig.stream->room = std::numeric_limits<std::size_t>::max();
  rig.pump->pass();
  const std::size_t carried = rig.written().size();
  // Datagrams are kept or dropped whole, so the total need not meet the cap exactly: it may end
  // less than one datagram above it or two below.
  EXPECT_LT(carried * datagram.size(), web::MAX_QUEUE + datagram.size());
  EXPECT_GT(carried * datagram.size(), web::MAX_QUEUE - 2 * datagram.size());
}

// Runs the retry loop against scripted tries and records the time each was given and each line
// printed.
struct Dialer {
  test::ManualClock clock;
  std::vector<std::string> printed;
  std::vector<std::chrono::milliseconds> given;
  int succeed_at = -1;  // the try that succeeds; -1: none
  std::chrono::milliseconds each_try = 0ms;

  Result<web::WebSocket> run() {
    return dial_with_retries({
        clock,
        [this](std::chrono::milliseconds pause) { clock.advance(pause); },
        [this](const std::string& line) { printed.push_back(line); },
        [this](std::chrono::milliseconds left) -> Result<web::WebSocket> {
          given.push_back(left);
          // A try costs clock time, but no more than it was allowed, as with a connect that
          // honours its time-out.
          clock.advance(std::min(each_try, left));
          if (static_cast<int>(given.size()) == succeed_at) {
            return web::WebSocket(std::make_unique<test::MemoryStream>(), web::Role::Client);
          }
          return fail("cannot connect to 1.2.3.4:443: refused\r\nsecond line");
        },
    });
  }
};

TEST(Dial, RetriesEvery800MillisecondsForFortyFiveWholeSeconds) {
  Dialer quick;
  const auto result = quick.run();
  ASSERT_FALSE(result);
  // The carriage return and the line feed each become a space, hence the two spaces in the
  // message.
  EXPECT_EQ(result.error().message,
            "cannot reach the link (cannot connect to 1.2.3.4:443: refused  second line). It may have expired.");
  // A failed try at 44.8 s is still within 45 whole seconds, so one more comes at 45.6 s,
  // with no time left to spend.
  EXPECT_EQ(quick.given.size(), 58u);
  // One line fewer than tries: the last failure goes into the result instead of being announced as
  // a retry.
  EXPECT_EQ(quick.printed.size(), 57u);
  EXPECT_EQ(quick.printed.front(), "[link] retrying: cannot connect to 1.2.3.4:443: refused  second line");
  EXPECT_EQ(quick.given.front(), 45000ms);
  // Try 57 starts after 56 pauses, at 44.8 s, which leaves 200 ms. The next starts at 45.6 s,
  // where the time left would be negative, and gets the minimum of 1 ms.
  EXPECT_EQ(quick.given[56], 200ms);
  EXPECT_EQ(quick.given.back(), 1ms);
}

TEST(Dial, EachTryGetsOnlyTheTimeLeft) {
  Dialer slow;
  slow.each_try = 30s;  // a server that takes TCP and never speaks
  ASSERT_FALSE(slow.run());
  ASSERT_EQ(slow.given.size(), 2u);
  // The first try used 30 s and the pause 0.8 s, leaving 14.2 s of the 45. The second uses all of
  // that, so there is no third.
  EXPECT_EQ(slow.given[1], 14200ms);

  Dialer late;
  late.succeed_at = 3;
  EXPECT_TRUE(late.run());
  EXPECT_EQ(late.given.size(), 3u);
  EXPECT_EQ(late.printed.size(), 2u);
}

}  // namespace
}  // namespace zepa::link
