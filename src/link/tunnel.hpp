// Session datagrams over a WebSocket, one binary message each: the pump that both ends of a
// tunnel run (the host's bridge towards its session port, the player towards its local pump
// socket), and the player's tunnel route `dial`.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "os/clock.hpp"
#include "os/socket.hpp"
#include "web/websocket.hpp"

namespace zepa::link {

inline constexpr auto TUNNEL_SILENCE = std::chrono::seconds(20);
inline constexpr auto DIAL_PATIENCE = std::chrono::seconds(45);
inline constexpr auto DIAL_PAUSE = std::chrono::milliseconds(800);

// One pass at a time; owned by its thread. Both sockets are made non-blocking.
class TunnelPump {
 public:
  struct Parts {
    web::WebSocket socket;
    os::UdpSocket local;
    std::optional<os::Ipv4> peer;  // fixed; without it the latest local sender is the peer
    const os::Clock& clock;
  };
  enum class Pass { Idle, Busy, Ended };  // Ended: closed, broken, or 20 s without a message

  explicit TunnelPump(Parts parts);
  Pass pass();
  // A close message without a status code, flushed as far as the stream takes it now.
  void close();

 private:
  web::WebSocket socket_;
  os::UdpSocket local_;
  std::optional<os::Ipv4> peer_;
  bool fixed_;
  const os::Clock& clock_;
  os::MonotonicClock::time_point heard_;
  std::vector<std::uint8_t> buffer_;
};

// Passes until the pump ends, sleeping 1 ms after an idle one. A raised `stop` (read once a
// pass) sends a close message first. The sockets close when the pump is dropped.
void pump(web::WebSocket socket, os::UdpSocket local, std::optional<os::Ipv4> peer, const std::atomic<bool>& stop);

// "wss://" + host + "/zepa", tried every 800 ms for 45 whole seconds, each try given only the
// time left. With ZEPA_DEBUG set each failed try prints "[link] retrying: {}". Starts the pump
// thread (never joined; it prints "@link closed" when it ends) and gives the local socket's
// address, or "cannot reach the link ({}). It may have expired." or the system's text.
Result<os::Ipv4> dial(std::string_view host);

// The retry rule of `dial` over any attempt, on an injected clock and sleep.
struct DialSteps {
  const os::Clock& clock;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(const std::string& line)> print;  // only when ZEPA_DEBUG is set
  // One try, given the time left.
  std::function<Result<web::WebSocket>(std::chrono::milliseconds left)> attempt;
};
Result<web::WebSocket> dial_with_retries(const DialSteps& steps);

}  // namespace zepa::link
