// The host's side of one open relay room, one pass at a time: re-registration every 2 s, a
// local socket on 127.0.0.2 per guest number, datagrams both ways between the relay and the
// session port. Everything here belongs to the room's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.hpp"
#include "link/relay.hpp"
#include "os/clock.hpp"
#include "os/socket.hpp"

namespace zepa::link {

using Time = os::MonotonicClock::time_point;

// Guest numbers come from whoever can send from the relay's address: the table is capped so
// spoofed numbers cannot use up the host's sockets.
inline constexpr std::size_t MAX_ROOM_GUESTS = 64;
inline constexpr auto REGISTER_EVERY = std::chrono::seconds(2);
inline constexpr auto GUEST_SILENCE = std::chrono::seconds(30);
inline constexpr os::Ipv4 GUEST_ADDRESS{{127, 0, 0, 2}, 0};

class GuestTable {
 public:
  struct Entry {
    std::uint32_t number = 0;
    os::UdpSocket socket;
    Time heard{};
  };
  using MakeSocket = std::function<Result<os::UdpSocket>()>;

  // The entry of `number`, heard now; a new one gets a socket from `make`, and at the cap the
  // entry heard longest ago is dropped for it. Nothing when `make` fails.
  Entry* hear(std::uint32_t number, Time now, const MakeSocket& make);
  // Drops (and closes) every entry silent for 30 whole seconds or more.
  void prune(Time now);
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // in order of first arrival
};

class HostRoom {
 public:
  struct Parts {
    os::UdpSocket relay_socket;  // the one that registered the room
    os::Ipv4 relay;
    std::array<std::uint8_t, REGISTER_SIZE> register_datagram{};
    std::uint16_t session_port = 0;  // the host's, on 127.0.0.1
    const os::Clock& clock;
  };
  explicit HostRoom(Parts parts);

  // One pass without waiting; false when it found nothing to carry.
  bool pass();
  const GuestTable& guests() const { return guests_; }

 private:
  bool from_relay(Time now);
  bool to_relay();

  os::UdpSocket relay_socket_;
  os::Ipv4 relay_;
  std::array<std::uint8_t, REGISTER_SIZE> register_{};
  os::Ipv4 session_;
  const os::Clock& clock_;
  Time registered_{};
  GuestTable guests_;
  std::vector<std::uint8_t> receive_buffer_;
  std::vector<std::uint8_t> send_buffer_;
};

// Passes until `stop` is raised, sleeping 1 ms after an idle one; then every socket closes.
void run_room(HostRoom room, const std::atomic<bool>& stop);

}  // namespace zepa::link
