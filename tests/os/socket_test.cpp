/*
 * Exercises UDP and TCP sockets against the real loopback interface, on ports the system picks,
 * after first checking the text form of IPv4 addresses. Pair holds two UDP sockets and Connected a
 * listener with both ends of one connection, so each test starts with fresh sockets. The common
 * thread is that time-outs, empty non-blocking reads, truncation and a closed peer come back as
 * outcomes inside a successful result. A port that is taken or closed gives a failed result
 * instead.
 */
#include "os/socket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "proto/socket.hpp"

namespace zepa::os {
namespace {

using std::chrono::milliseconds;

TEST(Ipv4, TextFormRoundTrips) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The port is required and must fit 16 bits, so 65535 passes and 65536 does not. Signs, blanks
  // and missing or extra parts are refused rather than skipped.
  const Case cases[] = {
      {"127.0.0.1:47810", true}, {"0.0.0.0:0", true},    {"255.255.255.255:65535", true},
      {"256.0.0.1:1", false},    {"1.2.3:4", false},      {"1.2.3.4.5:6", false},
      {"1.2.3.4", false},        {"1.2.3.4:65536", false}, {"1.2.3.4:+5", false},
      {" 1.2.3.4:5", false},     {"1..3.4:5", false},     {"1.2.3.4:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Ipv4::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid);
    if (parsed) {
      // Accepted text has to come back character for character.
      EXPECT_EQ(parsed->text(), c.text);
    }
  }
  EXPECT_EQ(with_port(LOOPBACK, 9).text(), "127.0.0.1:9");
}

struct Pair {
  // Port 0 asks the system for a free port, which local_address then reveals.
  UdpSocket a = *proto::make_socket(0);
  UdpSocket b = *proto::make_socket(0);
  // Members initialise in the order they are declared, so this has to stay below b, whose port it
  // reads.
  Ipv4 b_address = with_port(LOOPBACK, local_address(b)->port);
};

TEST(UdpSocket, DeliversWholeAndTruncatedDatagramsAlike) {
  Pair pair;
  ASSERT_TRUE(set_receive_timeout(pair.b, milliseconds(2000)));
  const std::vector<std::uint8_t> datagram(600, 0x77);
  ASSERT_TRUE(send_to(pair.a, datagram, pair.b_address));
  ASSERT_TRUE(send_to(pair.a, std::span(datagram).first(10), pair.b_address));

  // The 600-byte datagram does not fit in 512 bytes. The receive reports 512 and the other 88 are
  // dropped, so the next receive starts at the 10-byte datagram and not at a leftover.
  std::vector<std::uint8_t> small(512);
  const auto truncated = recv_from(pair.b, small);
  ASSERT_TRUE(truncated.has_value());
  EXPECT_EQ(truncated->outcome, Received::Outcome::Truncated);
  EXPECT_EQ(truncated->size, small.size());
  EXPECT_EQ(truncated->from.port, local_address(pair.a)->port);

  const auto whole = recv_from(pair.b, small);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->outcome, Received::Outcome::Datagram);
  EXPECT_EQ(whole->size, 10u);
  EXPECT_EQ(whole->from, with_port(LOOPBACK, local_address(pair.a)->port));
}

TEST(UdpSocket, TimeOutIsAValueEvenAfterAnUnreachablePort) {
  Pair pair;
  ASSERT_TRUE(set_receive_timeout(pair.a, milliseconds(100)));
  // A port nobody listens on: Windows would report the ICMP answer as a reset on the next receive.
  const Ipv4 nobody = with_port(LOOPBACK, local_address(pair.b)->port);
  // Assigning an empty socket closes the old one and frees its port, which is why the address is
  // read beforehand.
  pair.b = UdpSocket();
  (void)send_to(pair.a, std::vector<std::uint8_t>{1}, nobody);
  std::vector<std::uint8_t> buffer(64);
  const auto got = recv_from(pair.a, buffer);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->outcome, Received::Outcome::TimedOut);
}

TEST(UdpSocket, NonBlockingReceiveSaysWouldBlockAndThenDelivers) {
  Pair pair;
  ASSERT_TRUE(set_nonblocking(pair.b));
  std::vector<std::uint8_t> buffer(64);
  const auto empty = recv_from(pair.b, buffer);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->outcome, Received::Outcome::WouldBlock);
  ASSERT_TRUE(send_to(pair.a, std::vector<std::uint8_t>{7}, pair.b_address));
  std::optional<Received> got;
  // A datagram may not be readable the moment the send returns, so this polls up to 1000 times
  // with a 1 ms pause and stops at the first one.
  for (int i = 0; i < 1000 && !(got && got->outcome == Received::Outcome::Datagram); ++i) {
    got = *recv_from(pair.b, buffer);
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->outcome, Received::Outcome::Datagram);
  EXPECT_EQ(got->size, 1u);
}

TEST(UdpSocket, DuplicateSharesTheSocket) {
  Pair pair;
  Result<UdpSocket> copy = duplicate(pair.a);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(local_address(*copy)->port, local_address(pair.a)->port);
  pair.a = UdpSocket();  // the copy lives on
  ASSERT_TRUE(set_receive_timeout(pair.b, milliseconds(2000)));
  ASSERT_TRUE(send_to(*copy, std::vector<std::uint8_t>{5}, pair.b_address));
  std::vector<std::uint8_t> buffer(8);
  const auto got = recv_from(pair.b, buffer);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->outcome, Received::Outcome::Datagram);
}

TEST(MakeSocket, FreePortsDifferAndATakenPortFails) {
  auto first = proto::make_socket(0);
  auto second = proto::make_socket(0);
  ASSERT_TRUE(first && second);
  const auto port = local_address(*first)->port;
  EXPECT_NE(port, 0);
  EXPECT_NE(port, local_address(*second)->port);
  // The first socket still holds the port here. The error must carry a system code and name the
  // port.
  const auto taken = proto::make_socket(port);
  ASSERT_FALSE(taken.has_value());
  EXPECT_NE(taken.error().code, 0);
  EXPECT_NE(taken.error().message.find(std::to_string(port)), std::string::npos);
}

// One thread is enough to build this: the system completes the connection from the listener's
// queue, so tcp_connect returns before tcp_accept is called. The members depend on each other from
// top to bottom and cannot be reordered.
struct Connected {
  TcpListener listener = *tcp_listen(LOOPBACK);
  Ipv4 address = *local_address(listener);
  TcpStream client = *tcp_connect(address, milliseconds(2000));
  TcpStream server = *tcp_accept(listener);
};

std::string read_text(const TcpStream& stream, std::size_t size, Peek peek = Peek::No) {
  std::vector<std::uint8_t> buffer(size);
  const auto got = tcp_read(stream, buffer, peek);
  if (!got || got->outcome != Transfer::Outcome::Done) return "<none>";
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got->size));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(TcpStream, PeekLeavesBytesAndShutdownReadsAsClosed) {
  Connected pair;
  ASSERT_TRUE(set_no_delay(pair.client));
  ASSERT_EQ(tcp_write(pair.client, bytes_of("hello"))->size, 5u);
  ASSERT_TRUE(shutdown_send(pair.client));
  EXPECT_EQ(read_text(pair.server, 16, Peek::Yes).substr(0, 2), "he");
  std::string all;
  while (all.size() < 5) all += read_text(pair.server, 16);
  EXPECT_EQ(all, "hello");
  std::uint8_t byte = 0;
  // The end of the stream shows only after the bytes sent before the shutdown have been read.
  EXPECT_EQ(tcp_read(pair.server, {&byte, 1})->outcome, Transfer::Outcome::Closed);
  // Reading still works on the side that shut down sending.
  ASSERT_EQ(tcp_write(pair.server, bytes_of("back"))->size, 4u);
  EXPECT_EQ(read_text(pair.client, 16), "back");
}

TEST(TcpStream, TimeOutAndWouldBlockAreValues) {
  Connected pair;
  ASSERT_TRUE(set_timeouts(pair.server, milliseconds(50)));
  std::uint8_t byte = 0;
  EXPECT_EQ(tcp_read(pair.server, {&byte, 1})->outcome, Transfer::Outcome::TimedOut);
  // Non-blocking mode takes over from the 50 ms time-out set above, so the same empty read now
  // answers at once with another outcome.
  ASSERT_TRUE(set_nonblocking(pair.server));
  EXPECT_EQ(tcp_read(pair.server, {&byte, 1})->outcome, Transfer::Outcome::WouldBlock);
  // Writes fill the buffers until the system takes no more.
  ASSERT_TRUE(set_nonblocking(pair.client));
  const std::vector<std::uint8_t> chunk(65536, 7);
  bool blocked = false;
  // The server never reads, so the buffers must fill up. The bound of 4096 chunks of 64 KiB stops
  // the loop after 256 MiB at most.
  for (int i = 0; i < 4096 && !blocked; ++i) {
    const auto sent = tcp_write(pair.client, chunk);
    ASSERT_TRUE(sent);
    blocked = sent->outcome == Transfer::Outcome::WouldBlock;
  }
  EXPECT_TRUE(blocked);
}

TEST(TcpListener, LivePortIsRefusedAndTimeWaitIsNot) {
  std::uint16_t port = 0;
  {
    Connected pair;
    port = pair.address.port;
    EXPECT_FALSE(tcp_listen(with_port(LOOPBACK, port)));
    // The listening side closes first, so its port is left in TIME_WAIT.
    pair.server = TcpStream();
    // Waits for the server's close to arrive, so that the client is certain to close second.
    std::uint8_t byte = 0;
    (void)tcp_read(pair.client, {&byte, 1});
  }
  // A listener must be able to come back on its port without waiting for TIME_WAIT to run out.
  EXPECT_TRUE(tcp_listen(with_port(LOOPBACK, port)));
}

TEST(TcpStream, ConnectToAClosedPortFails) {
  std::uint16_t port = 0;
  {
    // The listener closes at the end of the block, leaving a port number that was valid a moment
    // ago and has no listener now.
    const TcpListener listener = *tcp_listen(LOOPBACK);
    port = local_address(listener)->port;
  }
  EXPECT_FALSE(tcp_connect(with_port(LOOPBACK, port), milliseconds(2000)));
}

}  // namespace
}  // namespace zepa::os
