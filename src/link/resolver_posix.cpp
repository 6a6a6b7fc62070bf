// Natively tests name their own resolver on loopback; without one, the public resolver.
#include "link/quick_tunnel.hpp"

#include "os/env.hpp"

namespace zepa::link {

os::Ipv4 resolver() {
  if (const std::optional<std::string> sim = os::get_env("ZEPA_SIM_RESOLVER"))
    if (const std::optional<os::Ipv4> address = os::Ipv4::parse(*sim)) return *address;
  return os::Ipv4{{1, 1, 1, 1}, 53};
}

}  // namespace zepa::link
