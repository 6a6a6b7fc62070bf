/*
 * Splits host and port text, then connects by name to a loopback listener and ends a blocked read
 * from another thread. The stop signal has to reach a read that is already waiting, and malformed
 * text has to fail without a connection.
 */
#include "os/tcp.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zepa::os {
namespace {

using std::chrono::milliseconds;

TEST(TcpByName, HostAndPortSplitAtTheLastColon) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    std::uint16_t port;
  };
  // Splitting at the last colon lets a bare ::1:8443 work, giving host ::1 and port 8443. Brackets
  // are removed from the host, and an empty host is refused.
  for (const Case& c : std::initializer_list<Case>{{"example.test:443", "example.test", 443},
                                                   {"::1:8443", "::1", 8443},
                                                   {"[::1]:80", "::1", 80},
                                                   {"host:65536", nullptr, 0},
                                                   {"host:+80", nullptr, 0},
                                                   {"host", nullptr, 0},
                                                   {":80", nullptr, 0}}) {
    SCOPED_TRACE(c.text);
    const auto split = split_host_port(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(split);
    } else {
      ASSERT_TRUE(split);
      EXPECT_EQ(split->host, c.host);
      EXPECT_EQ(split->port, c.port);
    }
  }
}

TEST(TcpByName, ConnectsByNameAndAStopEndsTheRead) {
  TcpListener listener = *tcp_listen(LOOPBACK);
  const auto port = local_address(listener)->port;
  auto connected = tcp_connect_name("localhost:" + std::to_string(port), milliseconds(6000));
  ASSERT_TRUE(connected) << connected.error().message;
  ASSERT_TRUE(*connected);
  TcpStream server = *tcp_accept(listener);
  StopSignal stop;
  std::uint8_t byte = 0;
  // The server sends nothing, so only the stop can end this read.
  auto read = std::async(std::launch::async, [&] { return tcp_read(**connected, {&byte, 1}, stop); });
  // Gives the other thread time to enter the read, so that the stop meets a waiting call.
  std::this_thread::sleep_for(milliseconds(50));
  stop.raise();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A stopped read looks like a closed stream, although the server's end is still open.
  EXPECT_EQ(read.get()->outcome, Transfer::Outcome::Closed);
  EXPECT_FALSE(tcp_connect_name("no-port", milliseconds(100)));
}

}  // namespace
}  // namespace zepa::os
