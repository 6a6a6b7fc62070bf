// The handshake's datagrams over the real session socket, and the small readings of this PC's
// identity the player session makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/session/handshake.hpp"
#include "client/params.hpp"
#include "os/socket.hpp"

namespace zepa::client {

// Hellos to one target and its Config answers; everything from elsewhere is ignored.
class SocketHandshake final : public HandshakeIo {
 public:
  SocketHandshake(const os::UdpSocket& socket, os::Ipv4 target, std::uint64_t token, std::string name,
                  const HelloRequest& request);

  const std::array<std::uint8_t, 16>& nonce() const { return nonce_; }

  os::MonotonicClock::time_point now() override;
  void send_hello(const std::optional<PairingKey>& key) override;
  std::optional<Answer> receive(os::MonotonicClock::duration wait) override;
  void drain() override;
  void sleep(std::chrono::milliseconds duration) override;
  Result<PairingKey> pair(std::string_view password) override;
  std::optional<std::string> ask(std::string_view question) override;
  void say(std::string_view line) override;
  std::optional<std::uint64_t> own_host_id() override;

 private:
  const os::UdpSocket& socket_;
  os::Ipv4 target_;
  std::uint64_t token_;
  std::string name_;
  HelloRequest request_;
  std::array<std::uint8_t, 16> nonce_;
};

// The host id of a host running on this PC: "host_id.txt" in the configuration folder, trimmed,
// as an unsigned 64-bit decimal number; nothing when missing or malformed.
std::optional<std::uint64_t> own_host_id();

// The player's name for its Hello: the setting "name", else COMPUTERNAME, else empty.
std::string player_name();

}  // namespace zepa::client
