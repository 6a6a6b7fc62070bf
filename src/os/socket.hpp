// Task-level UDP and TCP over IPv4, the same on both builds: a truncated datagram, a receive
// time-out, would-block and a UDP connection reset look alike everywhere. Every socket is
// non-inheritable. A socket may be used from several threads at once (one sender and one
// receiver per call).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::os {

struct Ipv4 {
  std::array<std::uint8_t, 4> address{};  // in the order of the text form
  std::uint16_t port = 0;

  // "a.b.c.d:port"
  std::string text() const;
  // "a.b.c.d", as status lines show an address.
  std::string address_text() const;
  // Exactly "a.b.c.d:port" with decimal parts (no blanks, no leading "+"); nothing otherwise.
  static std::optional<Ipv4> parse(std::string_view text);

  bool operator==(const Ipv4&) const = default;
};

inline constexpr Ipv4 ANY_ADDRESS{{0, 0, 0, 0}, 0};
inline constexpr Ipv4 LOOPBACK{{127, 0, 0, 1}, 0};
inline constexpr Ipv4 BROADCAST{{255, 255, 255, 255}, 0};

inline Ipv4 with_port(Ipv4 address, std::uint16_t port) {
  address.port = port;
  return address;
}

// Owns one socket handle (UDP or TCP); closed when dropped.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(std::intptr_t handle) : handle_(handle) {}
  SocketHandle(SocketHandle&& other) noexcept : handle_(other.release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();

  bool valid() const { return handle_ != INVALID; }
  std::intptr_t handle() const { return handle_; }
  std::intptr_t release() {
    const std::intptr_t handle = handle_;
    handle_ = INVALID;
    return handle;
  }

  static constexpr std::intptr_t INVALID = -1;

 private:
  std::intptr_t handle_ = INVALID;
};

class UdpSocket : public SocketHandle {
 public:
  using SocketHandle::SocketHandle;
};

enum class SocketOption { ReceiveBuffer, SendBuffer, Broadcast };

// A new IPv4 UDP socket, not bound. On Windows ICMP "port unreachable" no longer resets it.
Result<UdpSocket> udp_socket();
Status set_option(const UdpSocket& socket, SocketOption option, int value);
// Zero waits for ever.
Status set_receive_timeout(const UdpSocket& socket, std::chrono::milliseconds timeout);
// From now on a receive with nothing waiting returns at once with WouldBlock.
Status set_nonblocking(const UdpSocket& socket);
Status bind(const UdpSocket& socket, Ipv4 local);
Result<Ipv4> local_address(const UdpSocket& socket);
// A second handle of the same socket, also non-inheritable, with a life of its own.
Result<UdpSocket> duplicate(const UdpSocket& socket);

// One whole datagram; a partial send is reported as a failure.
Status send_to(const UdpSocket& socket, std::span<const std::uint8_t> datagram, Ipv4 to);

struct Received {
  enum class Outcome {
    Datagram,   // `size` bytes of `buffer` hold the whole datagram
    Truncated,  // the datagram did not fit; `buffer` holds its first part and it is lost
    TimedOut,   // nothing arrived within the receive time-out
    WouldBlock, // a non-blocking socket had nothing waiting
  };
  Outcome outcome = Outcome::TimedOut;
  std::size_t size = 0;
  Ipv4 from;
};

// Waits for one datagram (up to the receive time-out). A failure is a real socket error.
Result<Received> recv_from(const UdpSocket& socket, std::span<std::uint8_t> buffer);

// TCP. Streams are overlapped on Windows, since Wine 8 honours time-outs only on those.

class TcpListener : public SocketHandle {
 public:
  using SocketHandle::SocketHandle;
};

class TcpStream : public SocketHandle {
 public:
  using SocketHandle::SocketHandle;
};

// Listens on `local` (port 0: a free one). A port a live listener holds is refused; one left
// in TIME_WAIT by earlier connections is taken (SO_REUSEADDR natively, SO_EXCLUSIVEADDRUSE on
// Windows, where SO_REUSEADDR would let a second listener steal it).
Result<TcpListener> tcp_listen(Ipv4 local);
Result<Ipv4> local_address(const TcpListener& listener);
// Waits for the next connection; the stream blocks and has no time-outs.
Result<TcpStream> tcp_accept(const TcpListener& listener);
// This side's address and the peer's.
struct Ends {
  Ipv4 local, peer;
};
Result<Ends> connection_ends(const TcpStream& stream);
// Gives up with a failure once `limit` has passed (zero: the system's own limit).
Result<TcpStream> tcp_connect(Ipv4 to, std::chrono::milliseconds limit);

// Small writes leave at once.
Status set_no_delay(const TcpStream& stream);
Status set_nonblocking(const TcpStream& stream);
// Zero waits for ever; a blocking read or write that waits longer ends with TimedOut.
Status set_timeouts(const TcpStream& stream, std::chrono::milliseconds timeout);

struct Transfer {
  enum class Outcome {
    Done,        // `size` bytes were read or written (a write may be partial)
    Closed,      // the peer ended its side: nothing more will be read
    TimedOut,    // a blocking call waited past the time-out
    WouldBlock,  // a non-blocking stream could do nothing now
  };
  Outcome outcome = Outcome::Done;
  std::size_t size = 0;
};

enum class Peek { No, Yes };  // Yes: the bytes stay to be read again

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, Peek peek = Peek::No);
Result<Transfer> tcp_write(const TcpStream& stream, std::span<const std::uint8_t> bytes);
// The peer reads an end after what was sent; reading goes on.
Status shutdown_send(const TcpStream& stream);

}  // namespace zepa::os
