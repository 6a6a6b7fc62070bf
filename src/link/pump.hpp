// The player's relay route: join the invite's room, then carry session datagrams between a
// local socket on 127.0.0.1 (which the player session treats as its host) and the relay.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "link/invite.hpp"
#include "link/relay.hpp"
#include "os/clock.hpp"
#include "os/socket.hpp"

namespace zepa::link {

inline constexpr auto JOIN_EVERY = std::chrono::seconds(5);
inline constexpr auto RELAY_SILENCE = std::chrono::seconds(20);
inline constexpr auto JOIN_PATIENCE = std::chrono::seconds(14);
inline constexpr auto JOIN_PAUSE = std::chrono::milliseconds(500);

// The pump's state, one pass at a time; owned by its thread.
class RelayPump {
 public:
  struct Parts {
    os::UdpSocket relay_socket;  // the one that joined the room
    os::Ipv4 relay;
    os::UdpSocket local;
    std::array<std::uint8_t, JOIN_SIZE> join{};
    const os::Clock& clock;
  };
  enum class Pass { Idle, Busy, Closed };  // Closed: the relay has been silent for 20 s

  explicit RelayPump(Parts parts);
  Pass pass();

 private:
  os::UdpSocket relay_socket_;
  os::Ipv4 relay_;
  os::UdpSocket local_;
  std::array<std::uint8_t, JOIN_SIZE> join_{};
  const os::Clock& clock_;
  std::optional<os::Ipv4> peer_;  // the player's session socket, once it has spoken
  os::MonotonicClock::time_point heard_{}, joined_{};
  std::vector<std::uint8_t> buffer_;
};

// Passes until the pump closes, sleeping 1 ms after an idle one.
void run_pump(RelayPump& pump);

// Joins the room (3 tries a round, rounds 500 ms apart, for 14 s) and starts the pump thread,
// which is never joined and prints "@link closed" when it ends. The local socket's address,
// or "cannot find the server {}", the system's text, "the relay server {} did not let us in".
Result<os::Ipv4> dial_relay(std::string_view relay, const RoomId& room);

}  // namespace zepa::link
