// The relay server's datagrams ("ZER1"), how a relay text becomes an address, how a request is
// put to the relay, and the host's side of a room: `relay_host_room` registers it and leaves a
// thread that gives each remote guest a socket of its own on 127.0.0.2.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "link/invite.hpp"
#include "os/socket.hpp"

namespace zepa::link {

// The first byte of every relay datagram.
enum class RelayKind : std::uint8_t { Register = 1, Join = 2, Data = 3, Accepted = 4 };

inline constexpr std::array<std::uint8_t, 4> RELAY_MAGIC = {'Z', 'E', 'R', '1'};
inline constexpr std::uint16_t DEFAULT_RELAY_PORT = 47820;
inline constexpr std::size_t ROOM_OFFSET = 5;
inline constexpr std::size_t TOKEN_OFFSET = 21;
inline constexpr std::size_t REGISTER_SIZE = 37;  // [1] magic, room id, token
inline constexpr std::size_t JOIN_SIZE = 21;      // [2] magic, room id
// Data between host and relay: [3] [guest number LE] [session datagram, at least 1 byte].
inline constexpr std::size_t HOST_DATA_HEADER = 5;
// Data between player and relay: [3] [session datagram, at least 1 byte].
inline constexpr std::size_t PLAYER_DATA_HEADER = 1;
// Large enough for any UDP payload.
inline constexpr std::size_t RELAY_BUFFER = 65536;
// Relay answers are looked at through this; a longer one is a receive error.
inline constexpr std::size_t ANSWER_BUFFER = 64;
inline constexpr auto ANSWER_WAIT = std::chrono::milliseconds(700);
inline constexpr int REGISTER_TRIES = 4;
inline constexpr int JOIN_TRIES = 3;

using Token = std::array<std::uint8_t, 16>;

std::array<std::uint8_t, REGISTER_SIZE> register_datagram(const RoomId& room, const Token& token);
std::array<std::uint8_t, JOIN_SIZE> join_datagram(const RoomId& room);

struct HostData {
  std::uint32_t guest = 0;
  std::span<const std::uint8_t> datagram;  // inside the relay's datagram, never empty
};
// A relay-to-host Data datagram; nothing for anything else (answers, 5 bytes or fewer).
std::optional<HostData> host_data(std::span<const std::uint8_t> datagram);
// Writes the Data header for `guest` in front of the session datagram at out[HOST_DATA_HEADER..].
void put_host_header(std::span<std::uint8_t> out, std::uint32_t guest);

// "host[:port]" (port 47820 when none) to the resolver's first IPv4 address; otherwise
// "cannot find the server {}" with the text as given. Blocks while the resolver works.
Result<os::Ipv4> relay_addr(std::string_view relay);
// A non-inheritable UDP socket with 8 MiB buffers, bound to `address` at a free port.
Result<os::UdpSocket> roomy_udp(os::Ipv4 address);
// Sends `datagram` up to `tries` times, waiting 700 ms from each send for the relay's first
// answer (datagrams of other senders are passed over). True when that answer is Accepted; a
// refusal ends at once. Leaves the 700 ms receive time-out on the socket.
bool ask(const os::UdpSocket& socket, const os::Ipv4& relay, std::span<const std::uint8_t> datagram, int tries);

// An open room. Dropping it only raises the stop flag: the thread ends within a pass and the
// relay simply stops hearing registrations.
class RelayRoom {
 public:
  RelayRoom(std::string relay, std::shared_ptr<std::atomic<bool>> stop, const RoomId& id)
      : relay_(std::move(relay)), stop_(std::move(stop)), id_(id) {}
  RelayRoom(RelayRoom&&) noexcept = default;
  RelayRoom& operator=(RelayRoom&& other) noexcept;
  RelayRoom(const RelayRoom&) = delete;
  RelayRoom& operator=(const RelayRoom&) = delete;
  ~RelayRoom();

  const std::string& relay() const { return relay_; }  // as given, not resolved
  const RoomId& id() const { return id_; }

 private:
  std::string relay_;
  std::shared_ptr<std::atomic<bool>> stop_;
  RoomId id_{};
};

// Registers the room (4 tries) and starts its thread, which is never joined. Fails with
// "cannot find the server {}", the system's text, or "the relay server {} did not answer ...".
Result<RelayRoom> relay_host_room(std::string_view relay, const RoomId& room);

}  // namespace zepa::link
