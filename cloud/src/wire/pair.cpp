/*
 * Makes one HKDF-SHA256 call with a fixed salt and label, so both sides get the same 32 bytes from
 * the same secret.
 */
#include "wire/pair.hpp"

#include "crypto/crypto.hpp"
#include "proto/labels.hpp"

namespace zepa::wire {

std::array<std::uint8_t, 32> session_pair_key(const std::array<std::uint8_t, 32>& secret) {
  std::array<std::uint8_t, 32> key{};
  (void)crypto::hkdf_sha256(crypto::bytes_of(proto::CLOUD_PAIR_SALT), secret, crypto::bytes_of(proto::CLOUD_PAIR_LABEL),
                            key);
  return key;
}

}  // namespace zepa::wire
