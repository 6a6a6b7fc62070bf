// The cryptographic primitives of the program, over libgcrypt. Every function may be called from
// any thread; none keeps state between calls except a pool of cipher handles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"

struct gcry_md_handle;

namespace zepa::crypto {

using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 12>;
inline constexpr std::size_t TAG_SIZE = 16;
using Tag = std::span<std::uint8_t, TAG_SIZE>;
using ConstTag = std::span<const std::uint8_t, TAG_SIZE>;

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ChaCha20-Poly1305 (RFC 8439), in place: `data` is encrypted and its tag written to `tag`.
// After the calling thread's first call nothing is allocated. False only when libgcrypt fails.
bool seal(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> associated, std::span<std::uint8_t> data,
          Tag tag);
// Verifies and decrypts in place. False on a wrong tag; `data` then holds garbage.
bool open(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> associated, std::span<std::uint8_t> data,
          ConstTag tag);

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
// SHA-256 over data that arrives in parts; one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> data);
  // The digest of everything given so far.
  std::array<std::uint8_t, 32> digest();

 private:
  gcry_md_handle* md_ = nullptr;
};

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// HKDF-SHA256 (RFC 5869) filling `out`; an empty salt stands for 32 zero bytes. False when `out`
// is longer than 255 * 32 bytes.
bool hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// X25519 (RFC 7748): the scalar is clamped as the RFC prescribes; `point` is a u-coordinate.
Result<Key> x25519(const Key& scalar, const Key& point);
// X25519 with the base point 9: the public key of `scalar`.
Result<Key> x25519_public(const Key& scalar);

// Ed25519 (RFC 8032) signature check of `message` under `public_key`.
bool ed25519_verify(const Key& public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace zepa::crypto
