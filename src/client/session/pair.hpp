// PIN and invite pairing with a host: one SPAKE2 exchange (this player is side A).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "crypto/crypto.hpp"
#include "os/socket.hpp"

namespace zepa::client {

// Sends one PairRequest to `host` and waits up to 3 s for its PairReply, skipping whatever
// else arrives (the caller drains the socket afterwards). A wrong password still gives a key:
// the host's next Config tells. Leaves the socket's receive time-out at 300 ms.
Result<crypto::Key> pair(const os::UdpSocket& socket, const os::Ipv4& host, std::uint64_t token,
                         std::string_view password);

}  // namespace zepa::client
