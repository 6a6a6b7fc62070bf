/*
 * Carries a player's session datagrams between a loopback socket and the relay. dial_relay joins
 * the room through one socket, binds a second on loopback, moves both into a detached thread and
 * returns the loopback address. That thread repeats RelayPump passes through run_pump; each pass
 * drains the relay socket, then the local one, then does the timed work. Both directions share one
 * buffer.
 */
#include "link/pump.hpp"

#include <thread>

#include "link/texts.hpp"
#include "os/console.hpp"

namespace zepa::link {
RelayPump::RelayPump(Parts parts)
    : relay_socket_(std::move(parts.relay_socket)),
      relay_(parts.relay),
      local_(std::move(parts.local)),
      join_(parts.join),
      clock_(parts.clock),
      heard_(parts.clock.now()),
      joined_(heard_),
      buffer_(RELAY_BUFFER) {
  (void)os::set_nonblocking(relay_socket_);
  (void)os::set_nonblocking(local_);
}

RelayPump::Pass RelayPump::pass() {
  bool busy = false;
  for (;;) {
    const auto got = os::recv_from(relay_socket_, buffer_);
    if (!got || got->outcome != os::Received::Outcome::Datagram) break;
    if (!(got->from == relay_)) continue;
    // Set before the kind is checked, so an answer to a repeated join also keeps a quiet link
    // open.
    heard_ = clock_.now();
    if (got->size <= PLAYER_DATA_HEADER || buffer_[0] != static_cast<std::uint8_t>(RelayKind::Data)) continue;
    busy = true;
    // Until the local session has sent something there is no address to deliver to, and the
    // payload is dropped.
    if (peer_) (void)os::send_to(local_, std::span(buffer_).subspan(PLAYER_DATA_HEADER, got->size - PLAYER_DATA_HEADER), *peer_);
  }
  // Receiving one byte into the buffer leaves room for the header, so nothing is copied.
  const std::span<std::uint8_t> payload = std::span(buffer_).subspan(PLAYER_DATA_HEADER);
  for (;;) {
    const auto got = os::recv_from(local_, payload);
    if (!got || got->outcome != os::Received::Outcome::Datagram) break;
    busy = true;
    peer_ = got->from;
    buffer_[0] = static_cast<std::uint8_t>(RelayKind::Data);
    (void)os::send_to(relay_socket_, std::span(buffer_).first(PLAYER_DATA_HEADER + got->size), relay_);
  }
  const auto now = clock_.now();
  if (now - joined_ > JOIN_EVERY) {
    joined_ = now;
    (void)os::send_to(relay_socket_, join_, relay_);
  }
  if (now - heard_ > RELAY_SILENCE) return Pass::Closed;
  return busy ? Pass::Busy : Pass::Idle;
}

void run_pump(RelayPump& pump) {
  for (;;) {
    const RelayPump::Pass pass = pump.pass();
    if (pass == RelayPump::Pass::Closed) return;
    if (pass == RelayPump::Pass::Idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Result<os::Ipv4> dial_relay(std::string_view relay, const RoomId& room) {
  const auto address = relay_addr(relay);
  if (!address) return fail(address.error());
  auto relay_socket = roomy_udp(os::ANY_ADDRESS);
  if (!relay_socket) return fail(relay_socket.error().message);
  const auto join = join_datagram(room);
  const auto start = os::MonotonicClock::now();
  // The time is checked only after a failed round. With a silent relay a round takes 3 x 700 ms
  // and the pause 500 ms, so rounds end near 2.1, 4.7, 7.3, 9.9, 12.5 and 15.1 s, and the sixth
  // gives up.
  while (!ask(*relay_socket, *address, join, JOIN_TRIES)) {
    if (os::MonotonicClock::now() - start > JOIN_PATIENCE) return fail(relay_refused(relay));
    std::this_thread::sleep_for(JOIN_PAUSE);
  }
  auto local = roomy_udp(os::LOOPBACK);
  if (!local) return fail(local.error().message);
  // Read before the socket moves into the thread; it was bound to port 0, so the system chose the
  // port.
  const auto local_address = os::local_address(*local);
  if (!local_address) return fail(local_address.error().message);

  // The thread owns its clock: it may outlive the statics of a process that is ending.
  std::thread([relay_socket = std::move(*relay_socket), relay = *address, local = std::move(*local), join]() mutable {
    const os::SystemClock clock;
    {
      RelayPump pump(RelayPump::Parts{std::move(relay_socket), relay, std::move(local), join, clock});
      run_pump(pump);
    }
    (void)os::write_stdout(std::string(LINK_CLOSED) + "\n");
  }).detach();
  return *local_address;
}

}  // namespace zepa::link
