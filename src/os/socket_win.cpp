#include "os/socket.hpp"

#include <cstring>

#include "os/console.hpp"
#include "os/error.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

SOCKET native(const UdpSocket& socket) { return static_cast<SOCKET>(socket.handle()); }

// Winsock needs one WSAStartup per process before any other call; it is never undone.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    const int code = WSAStartup(MAKEWORD(2, 2), &data);
    if (code != 0) die(error_from_code("cannot start Winsock", code).message);
    return true;
  }();
  (void)started;
}

Error socket_error(std::string_view what) { return error_from_code(what, WSAGetLastError()); }

sockaddr_in to_native(Ipv4 address) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(address.port);
  std::memcpy(&out.sin_addr, address.address.data(), 4);
  return out;
}

Ipv4 from_native(const sockaddr_in& address) {
  Ipv4 out;
  std::memcpy(out.address.data(), &address.sin_addr, 4);
  out.port = ntohs(address.sin_port);
  return out;
}

// Without this, an ICMP "port unreachable" for an earlier send makes the next recvfrom fail
// with WSAECONNRESET. (SIO_UDP_CONNRESET of mstcpip.h, which MinGW lacks.)
constexpr DWORD UDP_CONNRESET = _WSAIOW(IOC_VENDOR, 12);

void connreset_off(SOCKET socket) {
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(socket, UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

}  // namespace

UdpSocket::~UdpSocket() {
  if (valid()) closesocket(static_cast<SOCKET>(handle_));
}

Result<UdpSocket> udp_socket() {
  start_winsock();
  // Overlapped as socket() would make it: Wine honours SO_RCVTIMEO only on such sockets.
  const SOCKET handle =
      WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return fail(socket_error("cannot create a UDP socket"));
  connreset_off(handle);
  return UdpSocket(static_cast<std::intptr_t>(handle));
}

Status set_option(const UdpSocket& socket, SocketOption option, int value) {
  const int name = option == SocketOption::ReceiveBuffer ? SO_RCVBUF
                   : option == SocketOption::SendBuffer  ? SO_SNDBUF
                                                         : SO_BROADCAST;
  if (setsockopt(native(socket), SOL_SOCKET, name, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return fail(socket_error("cannot set a socket option"));
  }
  return ok();
}

Status set_receive_timeout(const UdpSocket& socket, std::chrono::milliseconds timeout) {
  const DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return fail(socket_error("cannot set the receive time-out"));
  }
  return ok();
}

Status set_nonblocking(const UdpSocket& socket) {
  u_long on = 1;
  if (ioctlsocket(native(socket), FIONBIO, &on) != 0) return fail(socket_error("cannot make the socket non-blocking"));
  return ok();
}

Status bind(const UdpSocket& socket, Ipv4 local) {
  const sockaddr_in address = to_native(local);
  if (::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(socket_error("cannot bind UDP port " + std::to_string(local.port)));
  }
  return ok();
}

Result<Ipv4> local_address(const UdpSocket& socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(socket_error("cannot read the socket's address"));
  }
  return from_native(address);
}

Result<UdpSocket> duplicate(const UdpSocket& socket) {
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(native(socket), GetCurrentProcessId(), &info) != 0) {
    return fail(socket_error("cannot duplicate the socket"));
  }
  const SOCKET handle = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return fail(socket_error("cannot duplicate the socket"));
  return UdpSocket(static_cast<std::intptr_t>(handle));
}

Status send_to(const UdpSocket& socket, std::span<const std::uint8_t> datagram, Ipv4 to) {
  const sockaddr_in address = to_native(to);
  const int sent = sendto(native(socket), reinterpret_cast<const char*>(datagram.data()),
                          static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address);
  if (sent == SOCKET_ERROR) return fail(socket_error("cannot send to " + to.text()));
  if (static_cast<std::size_t>(sent) != datagram.size()) return fail("cannot send to " + to.text() + ": partial send");
  return ok();
}

Result<Received> recv_from(const UdpSocket& socket, std::span<std::uint8_t> buffer) {
  for (;;) {
    sockaddr_in address{};
    int size = sizeof address;
    const int got = recvfrom(native(socket), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                             0, reinterpret_cast<sockaddr*>(&address), &size);
    Received out;
    if (got == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      if (code == WSAETIMEDOUT) return out;
      if (code == WSAEWOULDBLOCK) {
        out.outcome = Received::Outcome::WouldBlock;
        return out;
      }
      if (code == WSAECONNRESET || code == WSAENETRESET) continue;
      if (code != WSAEMSGSIZE) return fail(error_from_code("cannot receive a datagram", code));
      out.outcome = Received::Outcome::Truncated;
      out.size = buffer.size();
    } else {
      out.outcome = Received::Outcome::Datagram;
      out.size = static_cast<std::size_t>(got);
    }
    out.from = from_native(address);
    return out;
  }
}

}  // namespace zepa::os
