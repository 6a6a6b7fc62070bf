// Address lookups the sockets do not cover: a host name to its first IPv4 address, and the
// local address the system would send from towards a destination. IPv4 only, like the session
// sockets; no datagram leaves for either.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zepa::os {

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// A dotted address or a name the resolver knows; the first IPv4 address it lists (a name that
// has only IPv6 addresses gives nothing). Blocks while the resolver works.
std::optional<Ipv4Bytes> resolve_ipv4(std::string_view host);

// Connects a fresh UDP socket to the destination (nothing is sent) and reads its local
// address; nothing when the system has no route there or any step fails.
std::optional<Ipv4Bytes> source_towards(Ipv4Bytes destination, std::uint16_t port);

}  // namespace zepa::os
