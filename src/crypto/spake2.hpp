// SPAKE2 in its asymmetric form over the Ed25519 group, as python3-spake2 0.8 speaks it: a
// message is a side byte ('A' or 'B') and a 32-byte element; the key is SHA-256 over the hashed
// password and identities, both elements and the shared element. One exchange per object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "crypto/ed25519.hpp"

namespace zepa::crypto {

class Spake2 {
 public:
  enum class Side : std::uint8_t { A = 'A', B = 'B' };
  static constexpr std::size_t MESSAGE_SIZE = 33;
  using Message = std::array<std::uint8_t, MESSAGE_SIZE>;

  // Draws the secret scalar from the system's generator and computes this side's message.
  Spake2(Side side, std::span<const std::uint8_t> password, std::string_view id_a, std::string_view id_b);

  const Message& message() const { return message_; }

  // The 32-byte shared key from the other side's message. Fails on a wrong length, a message
  // from the same side, an element that is not a proper group element, or our own element
  // reflected back; and on every call after the first.
  Result<Key> finish(std::span<const std::uint8_t> inbound);

 private:
  Side side_;
  ed25519::Scalar secret_{};
  ed25519::Scalar password_scalar_{};
  std::array<std::uint8_t, 32> password_hash_{}, id_a_hash_{}, id_b_hash_{};
  Message message_{};
  bool finished_ = false;
};

}  // namespace zepa::crypto
