/*
 * Implements the UDP and TCP calls on POSIX descriptors. Addresses pass through to_native and
 * from_native, and system errors become either a failure with a message or, for time-outs and
 * would-block, an ordinary outcome. The kernel uses one error code for both of those, so the
 * socket's own non-blocking flag is asked which was meant. Sends, receives, accepts and the wait
 * for a connection start again when a signal interrupts them. New descriptors are created
 * close-on-exec and go straight into an owning object.
 */
#include "os/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/error.hpp"
#include "os/socket_internal.hpp"

namespace zepa::os {
namespace {

int fd(const SocketHandle& socket) { return static_cast<int>(socket.handle()); }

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

// Asks the kernel instead of keeping a flag in the object, so the answer also holds for a mode set
// through a duplicate. If the flags cannot be read, the socket counts as blocking.
bool nonblocking(const SocketHandle& socket) {
  const int flags = ::fcntl(fd(socket), F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Reads the flags first and changes one bit, so that the others survive.
Status make_nonblocking(const SocketHandle& socket, bool on) {
  const int flags = ::fcntl(fd(socket), F_GETFL);
  if (flags < 0 || ::fcntl(fd(socket), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
    return fail(last_error("cannot make the socket non-blocking"));
  }
  return ok();
}

// Splits milliseconds into seconds and microseconds: 1500 ms gives 1 s and 500000 µs. Zero in both
// fields switches the time-out off.
Status set_timeout(const SocketHandle& socket, int which, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  if (::setsockopt(fd(socket), SOL_SOCKET, which, &value, sizeof value) != 0) {
    return fail(last_error("cannot set the socket's time-out"));
  }
  return ok();
}

}  // namespace

// A handle that was released or moved away is INVALID, so each descriptor is closed by its last
// owner only.
SocketHandle::~SocketHandle() {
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
  return set_timeout(socket, SO_RCVTIMEO, timeout);
}

Status set_nonblocking(const UdpSocket& socket) { return make_nonblocking(socket, true); }

Status bind(const UdpSocket& socket, Ipv4 local) {
  const sockaddr_in address = to_native(local);
  if (::bind(fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(last_error("cannot bind UDP port " + std::to_string(local.port)));
  }
  return ok();
}

// After a bind to port 0 this is how to learn which port the system picked.
Result<Ipv4> local_address(const UdpSocket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(last_error("cannot read the socket's address"));
  }
  return from_native(address);
}

// The new descriptor refers to the same open socket: the non-blocking mode, the time-outs and the
// bound address are shared, and closing one leaves the other usable.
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

// Loops until there is something to report. An empty datagram is a valid one: it gives Datagram
// with size 0, not an end of input.
Result<Received> recv_from(const UdpSocket& socket, std::span<std::uint8_t> buffer) {
  for (;;) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // MSG_TRUNC gives the datagram's real length, so an oversized one is seen as Windows sees it.
    const ssize_t got = ::recvfrom(fd(socket), buffer.data(), buffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&address), &size);
    if (got < 0) {
      // Saved at once, because the fcntl call in nonblocking() may overwrite errno.
      const int code = errno;
      if (code == EINTR) continue;
      if (code == EAGAIN || code == EWOULDBLOCK) {
        // Both a time-out and an empty non-blocking socket say EAGAIN; the flag tells them apart.
        Received out;
        // Otherwise the outcome keeps its default, TimedOut.
        if (nonblocking(socket)) out.outcome = Received::Outcome::WouldBlock;
        return out;
      }
      // An ICMP error queued on the socket (only when it was connected) is not a caller's concern.
      if (code == ECONNREFUSED) continue;
      return fail(error_from_code("cannot receive a datagram", code));
    }
    Received out;
    out.from = from_native(address);
    // A datagram of 1500 bytes read into a buffer of 1000 returns 1500 here, and is reported as
    // Truncated with size 1000.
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

// TCP

Result<TcpListener> tcp_listen(Ipv4 local) {
  // Owned from the start, so every failure return below closes the socket.
  TcpListener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!listener.valid()) return fail(last_error("cannot create a TCP socket"));
  // The option has to be set before bind, which is the call that takes it into account.
  const int on = 1;
  ::setsockopt(fd(listener), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = to_native(local);
  if (::bind(fd(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd(listener), SOMAXCONN) != 0) {
    return fail(last_error("cannot listen on TCP port " + std::to_string(local.port)));
  }
  return listener;
}

// With a listener on port 0, gives the port clients must connect to.
Result<Ipv4> local_address(const TcpListener& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd(listener), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(last_error("cannot read the socket's address"));
  }
  return from_native(address);
}

Result<Ends> connection_ends(const TcpStream& stream) {
  sockaddr_in local{}, peer{};
  socklen_t local_size = sizeof local, peer_size = sizeof peer;
  if (::getsockname(fd(stream), reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      ::getpeername(fd(stream), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return fail(last_error("cannot read the connection's addresses"));
  }
  return Ends{from_native(local), from_native(peer)};
}

Result<TcpStream> tcp_accept(const TcpListener& listener) {
  for (;;) {
    // Sets close-on-exec in the same step, so a program started by another thread at that moment
    // cannot inherit the connection.
    const int handle = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (handle >= 0) return TcpStream(handle);
    if (errno != EINTR) return fail(last_error("cannot accept a connection"));
  }
}

Result<TcpStream> connect_within(int family, const sockaddr* address, std::size_t size,
                                 std::chrono::milliseconds limit, const std::string& what) {
  // Created non-blocking so that connect returns at once and the wait can be limited with poll.
  // The caller gets a blocking stream, because the mode is switched back at the end.
  TcpStream stream(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
  if (!stream.valid()) return fail(last_error("cannot create a TCP socket"));
  if (::connect(fd(stream), address, static_cast<socklen_t>(size)) != 0) {
    // EINPROGRESS means the attempt is under way; any other error is final.
    if (errno != EINPROGRESS) return fail(last_error(what));
    pollfd wait{fd(stream), POLLOUT, 0};
    int ready;
    // Poll takes -1 as no limit, so a limit of zero leaves the system to give up in its own time.
    do ready = ::poll(&wait, 1, limit.count() > 0 ? static_cast<int>(limit.count()) : -1);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(last_error(what));
    if (ready == 0) return fail(error_from_code(what, ETIMEDOUT));
    // A socket becomes writable when the attempt fails as well as when it succeeds, so a ready
    // poll proves nothing yet. SO_ERROR holds the real result, zero for a connection.
    int code = 0;
    socklen_t code_size = sizeof code;
    ::getsockopt(fd(stream), SOL_SOCKET, SO_ERROR, &code, &code_size);
    if (code != 0) return fail(error_from_code(what, code));
  }
  if (auto made = make_nonblocking(stream, false); !made) return fail(made.error());
  return stream;
}

Result<TcpStream> tcp_connect(Ipv4 to, std::chrono::milliseconds limit) {
  const sockaddr_in address = to_native(to);
  return connect_within(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address, limit,
                        "cannot connect to " + to.text());
}

Status set_no_delay(const TcpStream& stream) {
  const int on = 1;
  if (::setsockopt(fd(stream), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return fail(last_error("cannot switch off the Nagle delay"));
  }
  return ok();
}

Status set_nonblocking(const TcpStream& stream) { return make_nonblocking(stream, true); }

// Reading and writing have separate time-outs in the kernel. If the first cannot be set, the
// second is not tried.
Status set_timeouts(const TcpStream& stream, std::chrono::milliseconds timeout) {
  if (auto set = set_timeout(stream, SO_RCVTIMEO, timeout); !set) return set;
  return set_timeout(stream, SO_SNDTIMEO, timeout);
}

namespace {

// Turns the result of recv or send into a Transfer. It reads errno for a negative `done`, so it
// must be called right after the system call, with nothing between that could change errno.
Result<Transfer> transferred(const TcpStream& stream, ssize_t done, std::string_view what) {
  Transfer out;
  if (done > 0) {
    out.size = static_cast<std::size_t>(done);
    return out;
  }
  // Right for reads only, where zero bytes mean that the peer has ended its side; tcp_write deals
  // with zero before it comes here.
  if (done == 0) {
    out.outcome = Transfer::Outcome::Closed;
    return out;
  }
  const int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) {
    out.outcome = nonblocking(stream) ? Transfer::Outcome::WouldBlock : Transfer::Outcome::TimedOut;
    return out;
  }
  return fail(error_from_code(what, code));
}

}  // namespace

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, Peek peek) {
  // A recv into an empty buffer returns 0, which would be mistaken for the peer's end; this gives
  // Done with size 0 instead.
  if (buffer.empty()) return Transfer{};
  for (;;) {
    const ssize_t got = ::recv(fd(stream), buffer.data(), buffer.size(), peek == Peek::Yes ? MSG_PEEK : 0);
    if (got < 0 && errno == EINTR) continue;
    return transferred(stream, got, "cannot read from the connection");
  }
}

// Makes one successful send at most and may write less than asked: if 600 of 1000 bytes fit, size
// is 600 and the caller must send the rest.
Result<Transfer> tcp_write(const TcpStream& stream, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Transfer{};
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it, SIGPIPE
    // would by default end the process.
    const ssize_t sent = ::send(fd(stream), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // Must not reach transferred(), which would report Closed.
    if (sent == 0) return Transfer{Transfer::Outcome::WouldBlock, 0};
    return transferred(stream, sent, "cannot write to the connection");
  }
}

// Ends the sending direction only; the descriptor stays open until its owner is dropped.
Status shutdown_send(const TcpStream& stream) {
  if (::shutdown(fd(stream), SHUT_WR) != 0) return fail(last_error("cannot shut down the connection"));
  return ok();
}

}  // namespace zepa::os
