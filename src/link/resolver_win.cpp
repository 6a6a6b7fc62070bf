/*
 * Gives the fixed public DNS resolver, with no environment override.
 */
#include "link/quick_tunnel.hpp"

namespace zepa::link {

os::Ipv4 resolver() { return os::Ipv4{{1, 1, 1, 1}, 53}; }

}  // namespace zepa::link
