/*
 * Carries datagrams between a local UDP socket and a WebSocket, and opens the player's end of such
 * a tunnel. dial gets a WebSocket through dial_with_retries, binds a local socket and hands both
 * to a detached thread that runs pump. pump repeats TunnelPump::pass until it reports Ended. After
 * the handover the sockets belong to that thread alone, so the pump needs no lock.
 */
#include "link/tunnel.hpp"

#include <thread>

#include "link/relay.hpp"
#include "link/texts.hpp"
#include "os/console.hpp"
#include "os/env.hpp"

namespace zepa::link {
// The silence limit counts from construction, so a tunnel that never gets a message ends after 20
// s too. fixed_ keeps whether a peer was given, because peer_ alone can't tell that once a local
// sender has been learned.
TunnelPump::TunnelPump(Parts parts)
    : socket_(std::move(parts.socket)),
      local_(std::move(parts.local)),
      peer_(parts.peer),
      fixed_(parts.peer.has_value()),
      clock_(parts.clock),
      heard_(parts.clock.now()),
      buffer_(RELAY_BUFFER) {
  (void)socket_.set_nonblocking();
  (void)os::set_nonblocking(local_);
}

TunnelPump::Pass TunnelPump::pass() {
  bool busy = false;
  // A failed read ends the tunnel, while a successful read without a message means that nothing is
  // waiting now.
  for (;;) {
    auto message = socket_.read();
    if (!message) return Pass::Ended;
    if (!*message) break;
    if ((*message)->kind == web::WebSocket::Kind::Close) return Pass::Ended;
    // Messages of other kinds count as a sign of life too, though only binary ones are passed on.
    heard_ = clock_.now();
    if ((*message)->kind != web::WebSocket::Kind::Binary) continue;
    busy = true;
    // Until a local sender is known there is nowhere to deliver to, and the payload is dropped. A
    // failed send is ignored as an ordinary datagram loss.
    if (peer_) (void)os::send_to(local_, (*message)->payload, *peer_);
  }
  if (socket_.closed()) return Pass::Ended;
  for (;;) {
    const auto got = os::recv_from(local_, buffer_);
    if (!got || got->outcome != os::Received::Outcome::Datagram) break;
    busy = true;
    // Answers go to whoever sent last, so a local program that comes back on another port is
    // followed without a restart.
    if (!fixed_) peer_ = got->from;
    // Past the queue's cap the datagram is lost, as it would be on a congested path.
    if (!socket_.send(web::WebSocket::Kind::Binary, std::span(buffer_).first(got->size))) return Pass::Ended;
  }
  if (!socket_.flush()) return Pass::Ended;
  // Checked after the waiting messages are read, so a thread that was held up for long doesn't end
  // a tunnel whose messages had already arrived.
  if (clock_.now() - heard_ > TUNNEL_SILENCE) return Pass::Ended;
  return busy ? Pass::Busy : Pass::Idle;
}

void TunnelPump::close() {
  if (socket_.send(web::WebSocket::Kind::Close, {})) (void)socket_.flush();
}

void pump(web::WebSocket socket, os::UdpSocket local, std::optional<os::Ipv4> peer, const std::atomic<bool>& stop) {
  // The thread owns its clock: it may outlive the statics of a process that is ending.
  const os::SystemClock clock;
  TunnelPump tunnel({std::move(socket), std::move(local), peer, clock});
  while (!stop.load()) {
    const TunnelPump::Pass pass = tunnel.pass();
    if (pass == TunnelPump::Pass::Ended) return;
    if (pass == TunnelPump::Pass::Idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  tunnel.close();
}

// The time is checked only after a failed try, so at least one try is made. The limit compares
// whole seconds: a failure at 44.9 s counts as 44 and is followed by a pause and another try at
// about 45.7 s.
Result<web::WebSocket> dial_with_retries(const DialSteps& steps) {
  const auto start = steps.clock.now();
  for (;;) {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(steps.clock.now() - start);
    // The time left can be negative after the last pause, so it is raised to 1 ms. At 44.5 s a try
    // gets 500 ms, at 45.7 s it gets 1 ms.
    auto socket = steps.attempt(std::max(DIAL_PATIENCE - passed, std::chrono::milliseconds(1)));
    if (socket) return socket;
    // Error texts stay on one line of the player's output.
    std::string error = socket.error().message;
    for (char& c : error) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    if (std::chrono::duration_cast<std::chrono::seconds>(steps.clock.now() - start) >= DIAL_PATIENCE) {
      return fail(link_unreachable(error));
    }
    steps.print(link_retrying(error));
    steps.sleep(DIAL_PAUSE);
  }
}

Result<os::Ipv4> dial(std::string_view host) {
  const std::string address = "wss://" + std::string(host) + "/zepa";
  const bool debug = os::get_env("ZEPA_DEBUG").has_value();
  const os::SystemClock clock;
  auto socket = dial_with_retries({
      clock,
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      [debug](const std::string& line) {
        if (debug) (void)os::write_stdout(line + "\n");
      },
      [&address](std::chrono::milliseconds left) { return web::connect(address, left); },
  });
  if (!socket) return fail(socket.error());
  auto local = roomy_udp(os::LOOPBACK);
  if (!local) return fail(local.error().message);
  // Read before the socket moves into the thread, since this is the address the caller has to send
  // to.
  const auto local_address = os::local_address(*local);
  if (!local_address) return fail(local_address.error().message);
  // The lambda is mutable because the captured sockets are moved on into pump.
  std::thread([socket = std::move(*socket), local = std::move(*local)]() mutable {
    // Nothing raises this flag, so this pump stops only when a pass reports Ended.
    static const std::atomic<bool> NEVER{false};
    pump(std::move(socket), std::move(local), std::nullopt, NEVER);
    (void)os::write_stdout(std::string(LINK_CLOSED) + "\n");
  }).detach();
  return *local_address;
}

}  // namespace zepa::link
