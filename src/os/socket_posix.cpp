#include "os/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/error.hpp"

namespace zepa::os {
namespace {

int fd(const UdpSocket& socket) { return static_cast<int>(socket.handle()); }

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

}  // namespace

UdpSocket::~UdpSocket() {
  if (valid()) ::close(static_cast<int>(handle_));
}

Result<UdpSocket> udp_socket() {
  const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (handle < 0) return fail(last_error("cannot create a UDP socket"));
  return UdpSocket(handle);
}

Status set_option(const UdpSocket& socket, SocketOption option, int value) {
  const int name = option == SocketOption::ReceiveBuffer ? SO_RCVBUF
                   : option == SocketOption::SendBuffer  ? SO_SNDBUF
                                                         : SO_BROADCAST;
  if (::setsockopt(fd(socket), SOL_SOCKET, name, &value, sizeof value) != 0) {
    return fail(last_error("cannot set a socket option"));
  }
  return ok();
}

Status set_receive_timeout(const UdpSocket& socket, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  if (::setsockopt(fd(socket), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
    return fail(last_error("cannot set the receive time-out"));
  }
  return ok();
}

Status set_nonblocking(const UdpSocket& socket) {
  const int flags = ::fcntl(fd(socket), F_GETFL);
  if (flags < 0 || ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(last_error("cannot make the socket non-blocking"));
  }
  return ok();
}

Status bind(const UdpSocket& socket, Ipv4 local) {
  const sockaddr_in address = to_native(local);
  if (::bind(fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(last_error("cannot bind UDP port " + std::to_string(local.port)));
  }
  return ok();
}

Result<Ipv4> local_address(const UdpSocket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(last_error("cannot read the socket's address"));
  }
  return from_native(address);
}

Result<UdpSocket> duplicate(const UdpSocket& socket) {
  const int handle = ::fcntl(fd(socket), F_DUPFD_CLOEXEC, 0);
  if (handle < 0) return fail(last_error("cannot duplicate the socket"));
  return UdpSocket(handle);
}

Status send_to(const UdpSocket& socket, std::span<const std::uint8_t> datagram, Ipv4 to) {
  const sockaddr_in address = to_native(to);
  for (;;) {
    const ssize_t sent = ::sendto(fd(socket), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return fail(last_error("cannot send to " + to.text()));
    if (static_cast<std::size_t>(sent) != datagram.size()) return fail("cannot send to " + to.text() + ": partial send");
    return ok();
  }
}

Result<Received> recv_from(const UdpSocket& socket, std::span<std::uint8_t> buffer) {
  for (;;) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // MSG_TRUNC gives the datagram's real length, so an oversized one is seen as Windows sees it.
    const ssize_t got = ::recvfrom(fd(socket), buffer.data(), buffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&address), &size);
    if (got < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      if (code == EAGAIN || code == EWOULDBLOCK) {
        // Both a time-out and an empty non-blocking socket say EAGAIN; the flag tells them apart.
        Received out;
        const int flags = ::fcntl(fd(socket), F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) out.outcome = Received::Outcome::WouldBlock;
        return out;
      }
      // An ICMP error queued on the socket (only when it was connected) is not a caller's concern.
      if (code == ECONNREFUSED) continue;
      return fail(error_from_code("cannot receive a datagram", code));
    }
    Received out;
    out.from = from_native(address);
    if (static_cast<std::size_t>(got) > buffer.size()) {
      out.outcome = Received::Outcome::Truncated;
      out.size = buffer.size();
    } else {
      out.outcome = Received::Outcome::Datagram;
      out.size = static_cast<std::size_t>(got);
    }
    return out;
  }
}

}  // namespace zepa::os
