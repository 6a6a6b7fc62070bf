/*
 * Finds the IPv4 address this machine would send from, by connecting an unsent datagram socket and
 * reading back its local address.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "host/session.hpp"

namespace zepa::host {

// Connecting a datagram socket sends nothing; it only makes the system pick the route.
std::optional<os::Ipv4> route_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<os::Ipv4> ip;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(9);
  remote.sin_addr.s_addr = htonl(0xC0A8FFFF);  // 192.168.255.255
  sockaddr_in local{};
  socklen_t size = sizeof(local);
  // The socket starts on the wildcard address; `connect` replaces that with the chosen route's
  // source address, so `getsockname` must come last. A failed step leaves `ip` empty.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
    const std::uint32_t a = ntohl(local.sin_addr.s_addr);
    ip = os::Ipv4{{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                   static_cast<std::uint8_t>(a)},
                  0};
  }
  ::close(fd);
  return ip;
}

}  // namespace zepa::host
