/*
 * Checks how one TCP port serves both browsers and players. The first tests feed request heads to
 * websocket_request and compare the fixed landing response as plain strings. The later ones run
 * handle on a real loopback connection through Visit: a plain GET gets the page, while an upgraded
 * connection has its binary messages passed on as UDP datagrams to the session port, and answers
 * return the same way. BRIDGES counts the open bridges, and ZEPA_PORT tells the bridge where the
 * session listens.
 */
#include "link/bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "link/relay.hpp"
#include "os/env.hpp"
#include "web/websocket.hpp"

namespace zepa::link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Holds the handshake lines without an Upgrade line, so each case supplies its own spelling of
// that one or leaves it out.
const std::string UPGRADE_TAIL =
    "Host: x\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// Method, path and header match in any letter case, but the path must be exactly /zepa and a space
// must follow the colon. The third case has no key or version and still counts, so those are not
// looked at here.
TEST(Bridge, OnlyAnUpgradeOfExactlyZepaIsAWebSocket) {
  struct Case {
    std::string request;
    bool websocket;
  };
  const Case cases[] = {
      {"GET /zepa HTTP/1.1\r\nUpgrade: websocket\r\n" + UPGRADE_TAIL, true},
      {"GET /zepa HTTP/1.1\r\nUPGRADE: WebSocket\r\n" + UPGRADE_TAIL, true},
      {"get /ZEPA HTTP/1.1\r\nupgrade: websocket\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"GET /zepa/ HTTP/1.1\r\nUpgrade: websocket\r\n" + UPGRADE_TAIL, false},
      {"GET /zepa?x HTTP/1.1\r\nUpgrade: websocket\r\n" + UPGRADE_TAIL, false},
      {"GET /zepa HTTP/1.1\r\n" + UPGRADE_TAIL, false},
      {"GET /zepa HTTP/1.1\r\nUpgrade:websocket\r\n" + UPGRADE_TAIL, false},
      {"POST /zepa HTTP/1.1\r\nUpgrade: websocket\r\n" + UPGRADE_TAIL, false},
      {"GET /zepa HTTP/1.1\r\nHost: x\r\n", false},  // the head had not come far enough
      {"GET /zepa HTTP/1.1\r\nX: \xff\xfe\r\nUpgrade: websocket\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(websocket_request(c.request), c.websocket);
  }
}

TEST(Bridge, LandingResponseIsTheFixedHeadAndThePage) {
  // The expected head below spells out Content-Length: 891, so a change to the page has to change
  // both numbers.
  ASSERT_EQ(landing_page().size(), 891u);
  EXPECT_TRUE(landing_page().starts_with("<!doctype html><html lang=\"ar\" dir=\"rtl\">"));
  EXPECT_EQ(landing_response(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 891\r\n"
            "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" +
                std::string(landing_page()));
}

// One connection to a `handle` running on its own thread.
struct Visit {
  // Members are initialised in this order, and it matters: the client connects while nobody has
  // accepted yet, which works because the system queues connections on a listening socket. The
  // server thread then accepts the waiting one.
  os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  os::TcpStream client = *os::tcp_connect(*os::local_address(listener), 2000ms);
  std::thread server{[this] { handle(*os::tcp_accept(listener)); }};

  // Joins before the client member is destroyed, so the socket is still open at that point. A test
  // must let handle finish by itself first, or this blocks.
  ~Visit() { server.join(); }
  void send(const std::string& text) {
    ASSERT_EQ(os::tcp_write(client, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})->size,
              text.size());
  }
  // Everything until the bridge closes; "<reset>" when the connection broke instead.
  std::string rest() {
    (void)os::set_timeouts(client, 10000ms);
    std::string out;
    for (;;) {
      std::uint8_t buffer[4096];
      const auto got = os::tcp_read(client, buffer);
      if (!got) return out + "<reset>";
      // An outcome other than Done ends the reading without a mark, so a normal close yields just
      // the collected text.
      if (got->outcome != os::Transfer::Outcome::Done) return out;
      out.append(reinterpret_cast<const char*>(buffer), got->size);
    }
  }
};

TEST(Bridge, LandingPageSurvivesAHeadLongerThanOneRead) {
  Visit visit;
  // The 6000-byte cookie forces several reads. Closing a socket with unread input can make TCP
  // send a reset and discard the reply, which would show up here as "<reset>".
  visit.send("GET / HTTP/1.1\r\nHost: abc.trycloudflare.com\r\nCookie: " + std::string(6000, 'c') + "\r\n\r\n");
  EXPECT_EQ(visit.rest(), landing_response());
}

TEST(Bridge, UpgradedConnectionReachesTheSessionPortFromItsOwnAddress) {
  const os::UdpSocket session = *roomy_udp(os::LOOPBACK);
  const std::uint16_t port = os::local_address(session)->port;
  // Set before the Visit below starts its server thread, so the bridge finds this test's socket.
  os::set_env("ZEPA_PORT", std::to_string(port));
  // Held by pointer so that the test can end the visit, and join its thread, before it looks at
  // the counter again.
  auto visit = std::make_unique<Visit>();
  // Moves the socket out of the visit, since from here on the WebSocket owns and closes it.
  auto tcp = os::TcpStream(visit->client.release());
  web::WebSocket player(os::plain_stream(std::move(tcp)), web::Role::Client);
  ASSERT_TRUE(player.connect_handshake(*web::parse_ws_address("ws://127.0.0.1/zepa")));
  ASSERT_TRUE(player.send(web::WebSocket::Kind::Binary, Bytes{1, 2}));
  (void)os::set_receive_timeout(session, 2000ms);
  Bytes buffer(64);
  const auto got = os::recv_from(session, buffer);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->outcome, os::Received::Outcome::Datagram);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), Bytes({1, 2}));
#ifndef _WIN32
  EXPECT_EQ(got->from.address, BRIDGE_SOURCE.address);  // Wine sends from 127.0.0.1 whatever the bind
#endif
  EXPECT_EQ(BRIDGES.load(), 1);
  // The host's answer comes back as one binary message.
  ASSERT_TRUE(os::send_to(session, Bytes{3}, got->from));
  (void)os::set_timeouts(player.stream().tcp(), 2000ms);
  auto answer = player.read();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(Bytes((*answer)->payload.begin(), (*answer)->payload.end()), Bytes{3});
  // The close message lets handle return; the join inside visit.reset() depends on it.
  ASSERT_TRUE(player.send(web::WebSocket::Kind::Close, {}));
  visit.reset();
  EXPECT_EQ(BRIDGES.load(), 0);
  os::set_env("ZEPA_PORT", std::nullopt);
}

}  // namespace
}  // namespace zepa::link
