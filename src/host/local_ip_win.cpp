/*
 * Finds the IPv4 address Windows would send from, using a connected but unused datagram socket
 * inside its own Winsock startup and cleanup pair.
 */
#include "host/session.hpp"

#include "os/win.hpp"

namespace zepa::host {

// Connecting a datagram socket sends nothing; it only makes the system pick the route.
std::optional<os::Ipv4> route_address() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
  std::optional<os::Ipv4> ip;
  // The flag keeps child processes from inheriting the socket.
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != INVALID_SOCKET) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(9);
    remote.sin_addr.s_addr = htonl(0xC0A8FFFF);  // 192.168.255.255
    sockaddr_in local{};
    int size = sizeof(local);
    // `getsockname` only has a concrete address to report once `connect` has picked the route,
    // hence the order.
    if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof(any)) == 0 &&
        connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
      const std::uint32_t a = ntohl(local.sin_addr.s_addr);
    ip = os::Ipv4{{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                   static_cast<std::uint8_t>(a)},
                  0};
    }
    closesocket(s);
  }
  // Winsock counts startups, so this balances the one above even when no socket could be created.
  WSACleanup();
  return ip;
}

}  // namespace zepa::host
