// The session socket: IPv4 UDP with 8 MiB buffers and broadcast on, bound to 0.0.0.0.
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "os/socket.hpp"

namespace zepa::proto {

// Bound to `port` (0: any free port). Fails with the system's error when the socket cannot be
// made or bound; a failed buffer or broadcast option is ignored. No address reuse: a second
// bind of a taken port fails.
Result<os::UdpSocket> make_socket(std::uint16_t port);

}  // namespace zepa::proto
