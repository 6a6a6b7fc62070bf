/*
 * Carries datagrams between the relay and the host's session, with a local socket per guest number
 * so that the session sees each guest at its own address. run_room owns the HostRoom and repeats
 * its pass. A pass re-registers when due, then from_relay delivers what the guests sent and
 * to_relay collects the session's replies from the guest sockets.
 */
#include "link/room.hpp"

#include <algorithm>
#include <thread>

namespace zepa::link {

// The pointer is good only until the next hear or prune, which may move or erase entries.
GuestTable::Entry* GuestTable::hear(std::uint32_t number, Time now, const MakeSocket& make) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [number](const Entry& e) { return e.number == number; });
  if (found == entries_.end()) {
    // Made before anything is dropped, so a failure leaves the table as it was.
    auto socket = make();
    if (!socket) return nullptr;
    if (entries_.size() >= MAX_ROOM_GUESTS) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.heard < b.heard; }));
    }
    entries_.push_back(Entry{number, std::move(*socket), now});
    found = entries_.end() - 1;
  }
  found->heard = now;
  return &*found;
}

void GuestTable::prune(Time now) {
  std::erase_if(entries_, [now](const Entry& e) {
    // Cut to whole seconds: 29.9 s of silence counts as 29 and the entry stays.
    return std::chrono::duration_cast<std::chrono::seconds>(now - e.heard) >= GUEST_SILENCE;
  });
}

HostRoom::HostRoom(Parts parts)
    : relay_socket_(std::move(parts.relay_socket)),
      relay_(parts.relay),
      register_(parts.register_datagram),
      session_(os::with_port(os::LOOPBACK, parts.session_port)),
      clock_(parts.clock),
      registered_(parts.clock.now()),
      receive_buffer_(RELAY_BUFFER),
      send_buffer_(RELAY_BUFFER) {
  (void)os::set_nonblocking(relay_socket_);
}

bool HostRoom::pass() {
  const Time now = clock_.now();
  // Pruning shares this timer, so a silent guest goes at the first registration after its 30 s,
  // not at that moment.
  if (now - registered_ > REGISTER_EVERY) {
    registered_ = now;
    (void)os::send_to(relay_socket_, register_, relay_);
    guests_.prune(now);
  }
  const bool heard = from_relay(now);
  const bool answered = to_relay();
  return heard || answered;
}

bool HostRoom::from_relay(Time now) {
  const auto make = [] () -> Result<os::UdpSocket> {
    auto socket = roomy_udp(GUEST_ADDRESS);
    if (socket) (void)os::set_nonblocking(*socket);
    return socket;
  };
  bool busy = false;
  for (;;) {
    const auto got = os::recv_from(relay_socket_, receive_buffer_);
    if (!got || got->outcome != os::Received::Outcome::Datagram) return busy;
    if (!(got->from == relay_)) continue;
    const auto data = host_data(std::span(receive_buffer_).first(got->size));
    if (!data) continue;
    busy = true;
    // Without a socket for the guest the datagram is dropped, but the pass still counts as busy.
    if (GuestTable::Entry* entry = guests_.hear(data->guest, now, make)) {
      (void)os::send_to(entry->socket, data->datagram, session_);
    }
  }
}

bool HostRoom::to_relay() {
  bool busy = false;
  // Payloads land behind the space for the header, which is then written in front without a copy.
  const std::span<std::uint8_t> payload = std::span(send_buffer_).subspan(HOST_DATA_HEADER);
  // The socket a reply arrives on tells which guest it is for; its number goes into the header.
  for (GuestTable::Entry& entry : guests_.entries()) {
    for (;;) {
      const auto got = os::recv_from(entry.socket, payload);
      if (!got || got->outcome != os::Received::Outcome::Datagram) break;
      busy = true;
      put_host_header(send_buffer_, entry.number);
      (void)os::send_to(relay_socket_, std::span(send_buffer_).first(HOST_DATA_HEADER + got->size), relay_);
    }
  }
  return busy;
}

void run_room(HostRoom room, const std::atomic<bool>& stop) {
  // The flag is read only between passes, so a pass under way is finished first.
  while (!stop.load()) {
    if (!room.pass()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zepa::link
