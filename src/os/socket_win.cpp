/*
 * Runs UDP datagrams and TCP connections on Winsock. Sockets begin in new_socket or
 * connect_within, which start Winsock first, and the raw SOCKET is then held as an integer in a
 * handle object whose destructor closes it. IPv4 addresses pass through to_native and from_native
 * on their way in and out. A failed call becomes an Error built from Winsock's last error code,
 * while a time-out, a would-block or an ended peer comes back as an outcome inside a successful
 * Result. A later Winsock call may replace that last error, so it is read right after the failure.
 */
#include "os/socket.hpp"

#include <cstring>

#include "os/console.hpp"
#include "os/error.hpp"
#include "os/socket_internal.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

// SOCKET is an unsigned integer as wide as a pointer, so the signed form kept in the handle
// converts back without loss.
SOCKET native(const SocketHandle& socket) { return static_cast<SOCKET>(socket.handle()); }

// Winsock needs one WSAStartup per process before any other call; it is never undone.
void start_winsock() {
  // The static initialiser runs once even when several threads open their first socket together;
  // the others wait until it is done.
  static const bool started = [] {
    WSADATA data;
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
    // Winsock has started.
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

// The result is ignored: a socket that refuses the setting still works, because recv_from also
// skips the reset errors. `returned` must be passed even though nothing reads it, since this call
// is not an overlapped one.
void connreset_off(SOCKET socket) {
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(socket, UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

Status make_nonblocking(const SocketHandle& socket, bool on) {
  u_long value = on ? 1 : 0;
  if (ioctlsocket(native(socket), FIONBIO, &value) != 0) return fail(socket_error("cannot make the socket non-blocking"));
  return ok();
}

Status set_timeout(const SocketHandle& socket, int which, std::chrono::milliseconds timeout) {
  // Winsock takes this option as a DWORD of milliseconds, where POSIX takes a timeval. Zero means
  // wait without limit, not return at once.
  const DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(native(socket), SOL_SOCKET, which, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return fail(socket_error("cannot set the socket's time-out"));
  }
  return ok();
}

// Overlapped, as socket() would make it: Wine honours time-outs only on such sockets.
SOCKET new_socket(int type, int protocol) {
  start_winsock();
  // Non-inheritable from birth, so a child process started meanwhile cannot get a copy that keeps
  // the port or connection open.
  return WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

SocketHandle::~SocketHandle() {
  // A handle whose creation failed holds no socket, so there is nothing to close.
  if (valid()) closesocket(static_cast<SOCKET>(handle_));
}

Result<UdpSocket> udp_socket() {
  const SOCKET handle = new_socket(SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) return fail(socket_error("cannot create a UDP socket"));
  connreset_off(handle);
  // Until this line nothing owns the raw handle, so an early return added above it would have to
  // close the socket itself.
  return UdpSocket(static_cast<std::intptr_t>(handle));
}

// Whatever is neither of the two buffer sizes is taken as SO_BROADCAST, so a new SocketOption
// needs its own branch here. A plain int serves all three, as BOOL is an int too.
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
  return set_timeout(socket, SO_RCVTIMEO, timeout);
}

Status set_nonblocking(const UdpSocket& socket) { return make_nonblocking(socket, true); }

// Port 0 lets the system choose a free port; local_address then tells which one it was.
Status bind(const UdpSocket& socket, Ipv4 local) {
  const sockaddr_in address = to_native(local);
  if (::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(socket_error("cannot bind UDP port " + std::to_string(local.port)));
  }
  return ok();
}

// Winsock has no address to give before the socket is bound, so this fails on a socket that has
// neither been bound nor sent anything.
Result<Ipv4> local_address(const UdpSocket& socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(socket_error("cannot read the socket's address"));
  }
  return from_native(address);
}

// The copy is a second descriptor of the same underlying socket, so both share its port, options
// and queue of datagrams: one that is received through either is gone for the other. The socket
// itself lives until both are closed.
Result<UdpSocket> duplicate(const UdpSocket& socket) {
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(native(socket), GetCurrentProcessId(), &info) != 0) {
    return fail(socket_error("cannot duplicate the socket"));
  }
  // The three FROM_PROTOCOL_INFO values make Winsock take family, type and protocol from `info`,
  // which stands for the existing socket instead of a new one. Winsock must already be running,
  // since `socket` exists.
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
  // A datagram goes out whole or not at all, so a shorter count is reported as an error and the
  // rest is not sent on.
  if (static_cast<std::size_t>(sent) != datagram.size()) return fail("cannot send to " + to.text() + ": partial send");
  return ok();
}

// Waits for one datagram. A time-out returns `out` as it was first made, so the default outcome of
// Received has to stand for that case. An empty datagram is a normal one with size 0; unlike in
// TCP, 0 does not mean the peer has ended.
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
      // These report the fate of an earlier send, not of this receive, so the wait starts again,
      // with the full time-out if one is set.
      if (code == WSAECONNRESET || code == WSAENETRESET) continue;
      if (code != WSAEMSGSIZE) return fail(error_from_code("cannot receive a datagram", code));
      // Winsock has filled the buffer and dropped the rest of the datagram. The sender's address
      // is still valid, so it is passed on below together with the full buffer size.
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

// TCP

Result<TcpListener> tcp_listen(Ipv4 local) {
  // INVALID_SOCKET has all bits set and turns into -1 here, which valid() has to reject. Owning
  // the handle at once means each failure return below closes it.
  TcpListener listener(static_cast<std::intptr_t>(new_socket(SOCK_STREAM, IPPROTO_TCP)));
  if (!listener.valid()) return fail(socket_error("cannot create a TCP socket"));
  BOOL on = TRUE;
  // Must come before bind. It keeps another program from binding the same port, even one that asks
  // for SO_REUSEADDR. A failure here is ignored and the listener goes on without it.
  setsockopt(native(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in address = to_native(local);
  if (::bind(native(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(native(listener), SOMAXCONN) != 0) {
    // The error is built before `listener` is destroyed, so closing the socket cannot replace the
    // code being reported.
    return fail(socket_error("cannot listen on TCP port " + std::to_string(local.port)));
  }
  return listener;
}

Result<Ipv4> local_address(const TcpListener& listener) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(native(listener), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(socket_error("cannot read the socket's address"));
  }
  return from_native(address);
}

// The second call is skipped when the first one fails, so the last error belongs to the call that
// went wrong. getpeername needs a connected socket.
Result<Ends> connection_ends(const TcpStream& stream) {
  sockaddr_in local{}, peer{};
  int local_size = sizeof local, peer_size = sizeof peer;
  if (::getsockname(native(stream), reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      ::getpeername(native(stream), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return fail(socket_error("cannot read the connection's addresses"));
  }
  return Ends{from_native(local), from_native(peer)};
}

Result<TcpStream> tcp_accept(const TcpListener& listener) {
  // The accepted socket inherits the listener's attributes, overlapped and non-inheritable.
  const SOCKET handle = accept(native(listener), nullptr, nullptr);
  if (handle == INVALID_SOCKET) return fail(socket_error("cannot accept a connection"));
  // Clears the inherit flag on the accepted handle itself, so a child process cannot hold the
  // connection open after this side closes it.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  return TcpStream(static_cast<std::intptr_t>(handle));
}

// Connects with a bound on the wait: the socket is made non-blocking, connect merely starts,
// select waits for the answer, and the socket is switched back to blocking. A `limit` of zero or
// less waits as long as the system does. `what` heads the messages for a failed connection. Each
// failure return closes the socket through `stream`.
Result<TcpStream> connect_within(int family, const sockaddr* address, std::size_t size,
                                 std::chrono::milliseconds limit, const std::string& what) {
  start_winsock();
  // Overlapped: Wine honours time-outs only on such sockets, and the stoppable read waits on them.
  TcpStream stream(static_cast<std::intptr_t>(
      WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!stream.valid()) return fail(socket_error("cannot create a TCP socket"));
  if (auto made = make_nonblocking(stream, true); !made) return fail(made.error());
  if (connect(native(stream), address, static_cast<int>(size)) != 0) {
    // WSAEWOULDBLOCK is Winsock's way of saying the attempt is under way; another code is a real
    // failure.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(socket_error(what));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(native(stream), &writable);
    // Winsock reports success through the writable set and a failed attempt through the exception
    // set, so both must be watched. With the first alone, a refused connection would look like a
    // time-out.
    FD_SET(native(stream), &failed);
    // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 2500 % 1000 * 1000 =
    // 500000 µs.
    timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    // Winsock ignores the first argument, and a null time-out waits without end.
    const int ready = select(0, nullptr, &writable, &failed, limit.count() > 0 ? &wait : nullptr);
    if (ready == SOCKET_ERROR) return fail(socket_error(what));
    if (ready == 0) return fail(error_from_code(what, WSAETIMEDOUT));
    int code = 0;
    int code_size = sizeof code;
    // SO_ERROR holds the reason the attempt failed; the last error says nothing about it, because
    // select itself succeeded.
    getsockopt(native(stream), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &code_size);
    if (code != 0) return fail(error_from_code(what, code));
    // The attempt failed but left no code, so it is reported as a refusal and not taken for a
    // connection.
    if (!FD_ISSET(native(stream), &writable)) return fail(error_from_code(what, WSAECONNREFUSED));
  }
  // Back to blocking, because the time-outs of set_timeouts have an effect on blocking calls only.
  if (auto made = make_nonblocking(stream, false); !made) return fail(made.error());
  return stream;
}

Result<TcpStream> tcp_connect(Ipv4 to, std::chrono::milliseconds limit) {
  const sockaddr_in address = to_native(to);
  return connect_within(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address, limit,
                        "cannot connect to " + to.text());
}

Status set_no_delay(const TcpStream& stream) {
  BOOL on = TRUE;
  if (setsockopt(native(stream), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return fail(socket_error("cannot switch off the Nagle delay"));
  }
  return ok();
}

Status set_nonblocking(const TcpStream& stream) { return make_nonblocking(stream, true); }

// Stops at the first failure, so the receive time-out may already be changed when the send one is
// refused.
Status set_timeouts(const TcpStream& stream, std::chrono::milliseconds timeout) {
  if (auto set = set_timeout(stream, SO_RCVTIMEO, timeout); !set) return set;
  return set_timeout(stream, SO_SNDTIMEO, timeout);
}

namespace {

// Turns the result of recv or send into a Transfer. A positive count keeps the default outcome, so
// that default has to mean success. It must be called straight after the socket call, as a
// negative count makes it read the last error.
Result<Transfer> transferred(int done, std::string_view what) {
  Transfer out;
  if (done > 0) {
    out.size = static_cast<std::size_t>(done);
    return out;
  }
  if (done == 0) {
    out.outcome = Transfer::Outcome::Closed;
    return out;
  }
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) out.outcome = Transfer::Outcome::WouldBlock;
  else if (code == WSAETIMEDOUT) out.outcome = Transfer::Outcome::TimedOut;
  else return fail(error_from_code(what, code));
  return out;
}

}  // namespace

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, Peek peek) {
  // recv into an empty buffer returns 0, which transferred would report as a connection closed by
  // the peer.
  if (buffer.empty()) return Transfer{};
  // With MSG_PEEK the bytes stay queued, and the next read returns them again.
  const int got = recv(native(stream), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                       peek == Peek::Yes ? MSG_PEEK : 0);
  return transferred(got, "cannot read from the connection");
}

Result<Transfer> tcp_write(const TcpStream& stream, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Transfer{};
  const int sent = send(native(stream), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
  // Here 0 means nothing was taken; passed on to transferred it would read as Closed.
  if (sent == 0) return Transfer{Transfer::Outcome::WouldBlock, 0};
  return transferred(sent, "cannot write to the connection");
}

// Ends the sending side only: the peer sees the end of the stream, while tcp_read can still take
// what it sends.
Status shutdown_send(const TcpStream& stream) {
  if (shutdown(native(stream), SD_SEND) != 0) return fail(socket_error("cannot shut down the connection"));
  return ok();
}

}  // namespace zepa::os
