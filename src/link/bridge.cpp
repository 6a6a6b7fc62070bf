/*
 * Accepts connections on a loopback port and sorts each by a peek at its first bytes. The accept
 * thread gives each admitted visitor a thread of its own, which either sends the landing page or
 * turns the connection into a WebSocket and pumps datagrams between it and the local session port.
 * Two counters bound the load: WAITING covers a visitor up to the end of the page or the
 * handshake, BRIDGES a WebSocket from before its handshake to its end.
 */
#include "link/bridge.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "link/relay.hpp"
#include "link/tunnel.hpp"
#include "proto/config.hpp"

namespace zepa::link {

std::atomic<int> BRIDGES{0};

namespace {

constexpr unsigned char PAGE[] = {
#include "assets/landing.html.inc"
};

}  // namespace

bool websocket_request(std::string_view peeked) {
  const std::string text = text::lower(text::utf8_lenient(peeked));
  // The space after the path makes the match exact: "/zepa2" and "/zepa?x" get the landing page.
  return text.starts_with("get /zepa ") && text.find("upgrade: websocket") != std::string::npos;
}

std::string_view landing_page() { return {reinterpret_cast<const char*>(PAGE), sizeof PAGE}; }

std::string landing_response() {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n{}",
      landing_page().size(), landing_page());
}

namespace {

constexpr auto DRAIN_WAIT = std::chrono::milliseconds(200);
constexpr std::size_t DRAIN_LIMIT = 64 * 1024;
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(50);

std::atomic<int> WAITING{0};

// Holds one place of a counter for as long as it lives.
class Place {
 public:
  // Adopts a place the caller has already counted and does not add one; null makes a Place that
  // does nothing.
  explicit Place(std::atomic<int>* count) : count_(count) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { release(); }
  // Clearing the pointer keeps the destructor from giving the same place back twice.
  void release() {
    if (count_ != nullptr) count_->fetch_sub(1);
    count_ = nullptr;
  }

 private:
  std::atomic<int>* count_;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void send_landing(const os::TcpStream& connection) {
  std::uint8_t request[PEEK_SIZE];
  (void)os::tcp_read(connection, request);
  const std::string response = landing_response();
  std::span<const std::uint8_t> rest = bytes_of(response);
  // One write may take only a part: 300 of 1000 bytes sent leaves 700 for the next round.
  while (!rest.empty()) {
    const auto sent = os::tcp_write(connection, rest);
    if (!sent || sent->outcome != os::Transfer::Outcome::Done) return;
    rest = rest.subspan(sent->size);
  }
  // Closing with the visitor's head still unread would reset the connection and lose the page
  // on its way: end our side and read what is left for a moment first.
  (void)os::shutdown_send(connection);
  (void)os::set_timeouts(connection, DRAIN_WAIT);
  std::size_t drained = 0;
  // The timeout bounds each read and not the total, so the byte limit ends the loop for a visitor
  // who keeps sending.
  while (drained < DRAIN_LIMIT) {
    const auto got = os::tcp_read(connection, request);
    if (!got || got->outcome != os::Transfer::Outcome::Done) return;
    drained += got->size;
  }
}

void serve_websocket(os::TcpStream connection, Place& waiting) {
  Place served(&BRIDGES);
  web::WebSocket socket(os::plain_stream(std::move(connection)), web::Role::Server);
  const Status shaken = socket.accept_handshake();
  // From here only BRIDGES counts this connection, so long sessions do not use up the places for
  // new visitors.
  waiting.release();
  if (!shaken) return;
  (void)socket.set_nonblocking();
  auto local = roomy_udp(BRIDGE_SOURCE);
  if (!local) return;
  const os::Ipv4 session = os::with_port(os::LOOPBACK, proto::port());
  static const std::atomic<bool> NEVER{false};
  pump(std::move(socket), std::move(*local), session, NEVER);
}

void serve(os::TcpStream connection, Place& waiting) {
  (void)os::set_no_delay(connection);
  (void)os::set_timeouts(connection, HEAD_WAIT);
  char peeked[PEEK_SIZE];
  // A peek leaves the bytes in the socket for the handshake or send_landing to read. A failed peek
  // counts as an empty request, which gets the landing page.
  const auto got = os::tcp_read(connection, std::span(reinterpret_cast<std::uint8_t*>(peeked), PEEK_SIZE), os::Peek::Yes);
  const std::size_t size = got && got->outcome == os::Transfer::Outcome::Done ? got->size : 0;
  if (!websocket_request(std::string_view(peeked, size))) {
    send_landing(connection);
    return;
  }
  // fetch_add gives the count before this one: with a limit of 6, the sixth caller sees 5 and goes
  // on, the seventh sees 6 and is closed without a response.
  if (BRIDGES.fetch_add(1) >= MAX_BRIDGES) {
    BRIDGES.fetch_sub(1);
    return;
  }
  serve_websocket(std::move(connection), waiting);
}

}  // namespace

void handle(os::TcpStream connection) {
  Place nothing(nullptr);
  serve(std::move(connection), nothing);
}

bool serve_bridge() {
  static const bool LISTENING = [] {
    auto listener = os::tcp_listen(os::with_port(os::LOOPBACK, BRIDGE_PORT));
    if (!listener) return false;
    std::thread([listener = std::move(*listener)] {
      for (;;) {
        auto connection = os::tcp_accept(listener);
        if (!connection) {
          // Out of handles, say: do not spin on the error.
          std::this_thread::sleep_for(ACCEPT_PAUSE);
          continue;
        }
        // The place is taken here and not in the new thread, so a burst cannot start more threads
        // than the limit before they are counted.
        if (WAITING.fetch_add(1) >= MAX_WAITING) {
          WAITING.fetch_sub(1);
          continue;
        }
        try {
          std::thread([connection = std::move(*connection)]() mutable {
            Place waiting(&WAITING);
            serve(std::move(connection), waiting);
          }).detach();
        } catch (const std::system_error&) {
          // No thread to be had: this visitor is turned away like one over the limit.
          WAITING.fetch_sub(1);
          std::this_thread::sleep_for(ACCEPT_PAUSE);
        }
      }
    }).detach();
    return true;
  }();
  return LISTENING;
}

}  // namespace zepa::link
