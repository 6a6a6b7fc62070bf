// The session socket: IPv4 UDP with 8 MiB buffers and broadcast on, bound to 0.0.0.0; and the
// same without broadcast on any local address.
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "os/socket.hpp"

namespace zepa::proto {

// Bound to `port` (0: any free port). Fails with the system's error when the socket cannot be
// made or bound; a failed buffer or broadcast option is ignored. No address reuse: a second
// bind of a taken port fails.
Result<os::UdpSocket> make_socket(std::uint16_t port);
// 8 MiB buffers (ignored when refused), bound to `local`.
Result<os::UdpSocket> bound_socket(os::Ipv4 local);

}  // namespace zepa::proto
