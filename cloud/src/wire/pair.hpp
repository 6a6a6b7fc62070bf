// The pairing key that host and player both derive from a secret the cloud server brokered
// between them. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace zepa::wire {

// HKDF-SHA256(salt = CLOUD_PAIR_SALT, secret, CLOUD_PAIR_LABEL) -> 32 bytes.
std::array<std::uint8_t, 32> session_pair_key(const std::array<std::uint8_t, 32>& secret);

}  // namespace zepa::wire
