// Sealed packets between a host and one player: [kind][counter][ChaCha20-Poly1305 payload][tag],
// nonce = sender's role, kind, two zero bytes, counter; the kind byte is the additional data.
// And the three key derivations of the session protocol.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "os/socket.hpp"
#include "proto/packets.hpp"

namespace zepa::proto {

using crypto::Key;

enum class Role : std::uint8_t { Player = 0, Host = 1 };

inline constexpr std::size_t COUNTER_OFFSET = 1;
inline constexpr std::size_t PAYLOAD_OFFSET = 9;
// Payloads below this are sealed in a buffer on the stack.
inline constexpr std::size_t STACK_PAYLOAD_LIMIT = 1376;

struct Opened {
  std::uint64_t counter = 0;
  PacketKind kind{};
  std::span<const std::uint8_t> payload;  // inside the opened datagram
};

// Seals `payload` as a packet of `kind` and `counter` from `role` into `out`, which must hold
// payload + SEALED_OVERHEAD bytes. False only when the cipher fails.
bool seal(const Key& key, Role role, PacketKind kind, std::uint64_t counter, std::span<const std::uint8_t> payload,
          std::span<std::uint8_t> out);
// Opens a packet sealed by `sender` in place. Nothing for 24 bytes or fewer or a bad tag.
std::optional<Opened> open(const Key& key, Role sender, std::span<std::uint8_t> datagram);

// One path to one peer; shared between threads. Immutable after construction but for the counter.
class Link {
 public:
  // `socket` is the link's own handle (see os::duplicate); with no peer nothing is ever sent.
  Link(os::UdpSocket socket, std::optional<os::Ipv4> peer, const Key& key, Role role)
      : socket_(std::move(socket)), peer_(peer), key_(key), role_(role) {}

  // Seals and sends one datagram with the next counter. Safe from several threads at once;
  // allocates nothing for a payload below STACK_PAYLOAD_LIMIT. A failure is only for callers
  // that care: the packet is simply lost.
  Status send(PacketKind kind, std::span<const std::uint8_t> payload);

  // Opens a datagram sealed by the peer's role, in place. Keeps no state: no replay check.
  std::optional<Opened> open(std::span<std::uint8_t> datagram) const;

  const std::optional<os::Ipv4>& peer() const { return peer_; }
  Role role() const { return role_; }
  // The counter the next send will use.
  std::uint64_t next_counter() const { return counter_.load(); }

 private:
  os::UdpSocket socket_;
  std::optional<os::Ipv4> peer_;
  Key key_;
  Role role_;
  std::atomic<std::uint64_t> counter_{1};
};

// HKDF-SHA256(salt = player nonce | host nonce, pairing key, SESSION_KEY_LABEL) -> 32 bytes.
Key session_key(const Key& pairing_key, const NonceBytes& player_nonce, const NonceBytes& host_nonce);
// HKDF-SHA256(salt = player nonce, pairing key, HELLO_TAG_LABEL | token LE) -> 16 bytes.
std::array<std::uint8_t, 16> hello_tag(const Key& pairing_key, std::uint64_t token, const NonceBytes& player_nonce);
// HKDF-SHA256(salt = CODE_KEY_SALT, text, CODE_KEY_LABEL) -> 32 bytes.
Key code_key(std::string_view text);

}  // namespace zepa::proto
