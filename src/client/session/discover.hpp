// Finding hosts on the local network, and telling whether a host address is this very PC.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/lookup.hpp"
#include "os/socket.hpp"

namespace zepa::client {

struct FoundHost {
  std::string name;
  os::Ipv4 address;  // where the reply came from
  std::uint64_t host_id = 0;
};

// Asks every host on the network and the one on this PC (broadcast and loopback, on the
// session port), in up to 4 passes of 400 ms that stop after the first pass with a reply.
// Hosts in the order their first reply came; one entry per address and per host id. Leaves the
// socket's receive time-out at 150 ms. Main thread only.
std::vector<FoundHost> discover(const os::UdpSocket& socket);
// The same, probing only `destinations` (their ports are replaced by the session port).
std::vector<FoundHost> discover_via(const os::UdpSocket& socket, std::span<const os::Ipv4> destinations);

// This PC's address on its local network: the one the system would send from towards
// 192.168.255.255. Empty without such a route; never fails.
std::vector<os::Ipv4Bytes> local_ips();

// A host reached on loopback or at this PC's own address runs here; through an invite route it
// never counts as this PC.
bool host_on_this_pc(const os::Ipv4& target, bool invite, std::span<const os::Ipv4Bytes> own_addresses);

}  // namespace zepa::client
