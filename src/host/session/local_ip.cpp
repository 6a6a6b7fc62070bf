#include "host/session/session.hpp"
#include "os/lookup.hpp"

namespace zepa::host {

// Connecting a datagram socket sends nothing; it only makes the system pick the route.
std::optional<os::Ipv4> route_address() {
  const std::optional<os::Ipv4Bytes> bytes = os::source_towards({192, 168, 255, 255}, 9);
  if (!bytes) return std::nullopt;
  return os::Ipv4{*bytes, 0};
}

}  // namespace zepa::host
