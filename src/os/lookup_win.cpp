/*
 * Answers two address questions through Winsock: resolve_ipv4 takes the first IPv4 entry from the
 * resolver's list, and source_towards reads the local address off a connected UDP socket. Both go
 * through winsock() first, which starts the library once per process. A failed step gives an empty
 * optional.
 */
#include "os/lookup.hpp"

#include "os/win.hpp"

#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace zepa::os {
namespace {
// Winsock counts start-ups, so one of our own is harmless beside the sockets' one.
bool winsock() {
  // A local static is initialised once even when threads race here; a failed start-up is
  // remembered, not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
}  // namespace

std::optional<Ipv4Bytes> resolve_ipv4(std::string_view host) {
  // A NUL inside the name would end c_str() early and look up a different host.
  if (!winsock() || host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;
  // An IPv6 literal never has an IPv4 address; do not hand it to the resolver.
  if (host.find(':') != std::string_view::npos) return std::nullopt;
  const std::wstring name = win::wide(host);
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOW* list = nullptr;
  if (GetAddrInfoW(name.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::optional<Ipv4Bytes> found;
  for (const ADDRINFOW* entry = list; entry != nullptr && !found; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ai_addr, sizeof address);
    Ipv4Bytes bytes;
    std::memcpy(bytes.data(), &address.sin_addr, 4);
    found = bytes;
  }
  FreeAddrInfoW(list);
  return found;
}

std::optional<Ipv4Bytes> source_towards(Ipv4Bytes destination, std::uint16_t port) {
  if (!winsock()) return std::nullopt;
  const SOCKET handle = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return std::nullopt;
  std::optional<Ipv4Bytes> found;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  std::memcpy(&remote.sin_addr, destination.data(), 4);
  int size = sizeof local;
  // Address 0 and port 0 leave the choice to the system; connect settles the route, and
  // getsockname then overwrites the zeros in local with the chosen source.
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(handle, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
    Ipv4Bytes bytes;
    std::memcpy(bytes.data(), &local.sin_addr, 4);
    found = bytes;
  }
  closesocket(handle);
  return found;
}

}  // namespace zepa::os
