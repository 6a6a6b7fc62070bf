/*
 * Turns payloads into sealed datagrams and back, and derives keys and tags with HKDF. Link::send
 * takes a fresh counter, lets seal build the packet and hands it to the socket; Link::open uses
 * the same key but expects the opposite role. Both directions can share one key because the role
 * is part of the nonce.
 */
#include "proto/link.hpp"

#include <algorithm>
#include <vector>

#include "core/wire.hpp"
#include "proto/labels.hpp"

namespace zepa::proto {
namespace {

// A nonce must not repeat under one key, so role, kind and counter together have to be unique for
// each packet.
crypto::Nonce nonce_of(Role sender, std::uint8_t kind, std::uint64_t counter) {
  crypto::Nonce nonce{};
  nonce[0] = static_cast<std::uint8_t>(sender);
  nonce[1] = kind;
  wire::put<std::uint64_t>(nonce, 4, counter);
  return nonce;
}

// Flipping the lowest bit swaps the roles, which works only while they are numbered 0 and 1.
Role other(Role role) { return static_cast<Role>(static_cast<std::uint8_t>(role) ^ 1); }

}  // namespace

bool seal(const Key& key, Role role, PacketKind kind, std::uint64_t counter, std::span<const std::uint8_t> payload,
          std::span<std::uint8_t> out) {
  const auto kind_byte = static_cast<std::uint8_t>(kind);
  out[0] = kind_byte;
  wire::put<std::uint64_t>(out, COUNTER_OFFSET, counter);
  const std::span<std::uint8_t> body = out.subspan(PAYLOAD_OFFSET, payload.size());
  std::copy(payload.begin(), payload.end(), body.begin());
  return crypto::seal(key, nonce_of(role, kind_byte, counter), out.first(1), body,
                      out.subspan(PAYLOAD_OFFSET + payload.size()).first<crypto::TAG_SIZE>());
}

std::optional<Opened> open(const Key& key, Role sender, std::span<std::uint8_t> datagram) {
  // Exactly 25 bytes is accepted and gives an empty payload; anything shorter would make the
  // subtraction below wrap around.
  if (datagram.size() <= SEALED_OVERHEAD - 1) return std::nullopt;
  const std::uint8_t kind_byte = datagram[0];
  const auto counter = wire::get<std::uint64_t>(datagram, COUNTER_OFFSET);
  const std::size_t size = datagram.size() - SEALED_OVERHEAD;
  const std::span<std::uint8_t> body = datagram.subspan(PAYLOAD_OFFSET, size);
  const auto tag = std::span<const std::uint8_t>(datagram).subspan(PAYLOAD_OFFSET + size).first<crypto::TAG_SIZE>();
  if (!crypto::open(key, nonce_of(sender, kind_byte, counter), datagram.first(1), body, tag)) return std::nullopt;
  return Opened{counter, static_cast<PacketKind>(kind_byte), body};
}

Status Link::send(PacketKind kind, std::span<const std::uint8_t> payload) {
  // The atomic increment gives each thread its own number. It is taken before anything can fail,
  // so a failed send leaves a gap and not a reused nonce.
  const std::uint64_t counter = counter_.fetch_add(1);
  if (!peer_) return fail("the link has no peer address");
  const std::size_t size = payload.size() + SEALED_OVERHEAD;
  std::array<std::uint8_t, 1400> stack_buffer{};
  std::vector<std::uint8_t> heap_buffer;
  std::span<std::uint8_t> packet;
  // The largest payload taken here, 1375 bytes, makes a 1400-byte packet and just fills the stack
  // buffer.
  if (payload.size() < STACK_PAYLOAD_LIMIT) {
    packet = std::span<std::uint8_t>(stack_buffer).first(size);
  } else {
    heap_buffer.resize(size);
    packet = heap_buffer;
  }
  if (!seal(key_, role_, kind, counter, payload, packet)) return fail("the packet could not be sealed");
  return os::send_to(socket_, packet, *peer_);
}

std::optional<Opened> Link::open(std::span<std::uint8_t> datagram) const {
  return proto::open(key_, other(role_), datagram);
}

Key session_key(const Key& pairing_key, const NonceBytes& player_nonce, const NonceBytes& host_nonce) {
  // Both ends must join the nonces in this order, player first, or they derive different keys.
  std::array<std::uint8_t, 32> salt;
  std::copy(player_nonce.begin(), player_nonce.end(), salt.begin());
  std::copy(host_nonce.begin(), host_nonce.end(), salt.begin() + 16);
  Key out;
  (void)crypto::hkdf_sha256(salt, pairing_key, crypto::bytes_of(SESSION_KEY_LABEL), out);
  return out;
}

// The token is part of the info, 11 + 8 = 19 bytes, so a tag made for one token does not match
// another.
std::array<std::uint8_t, 16> hello_tag(const Key& pairing_key, std::uint64_t token, const NonceBytes& player_nonce) {
  std::array<std::uint8_t, HELLO_TAG_LABEL.size() + 8> info;
  std::copy(HELLO_TAG_LABEL.begin(), HELLO_TAG_LABEL.end(), info.begin());
  wire::put<std::uint64_t>(info, HELLO_TAG_LABEL.size(), token);
  std::array<std::uint8_t, 16> out;
  (void)crypto::hkdf_sha256(player_nonce, pairing_key, info, out);
  return out;
}

// The text is used byte for byte, so a difference in case or spacing gives another key.
Key code_key(std::string_view text) {
  Key out;
  (void)crypto::hkdf_sha256(crypto::bytes_of(CODE_KEY_SALT), crypto::bytes_of(text),
                            crypto::bytes_of(CODE_KEY_LABEL), out);
  return out;
}

}  // namespace zepa::proto
