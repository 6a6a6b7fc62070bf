// TCP beyond loopback: connecting to a "host:port" by name, per-direction time-outs, and a
// read that another thread can end. The cloud channel's needs; any caller may use them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "os/socket.hpp"

namespace zepa::os {

struct HostPort {
  std::string_view host;  // without IPv6 brackets
  std::uint16_t port = 0;
};

// Split at the last colon, so "::1:443" and "[::1]:443" both name ::1; nothing when the port is
// not a decimal number up to 65535 or the host is empty.
std::optional<HostPort> split_host_port(std::string_view text);

// Resolves `server` ("host:port") and connects to the first address the resolver lists, of any
// family, giving up after `limit`. Nothing when the resolver lists no address; a failure
// carries the resolver's or the connection's error. The stream blocks and has no time-outs.
Result<std::optional<TcpStream>> tcp_connect_name(std::string_view server, std::chrono::milliseconds limit);

// Zero waits for ever. Reads or writes that wait longer end with TimedOut.
Status set_receive_timeout(const TcpStream& stream, std::chrono::milliseconds timeout);
Status set_send_timeout(const TcpStream& stream, std::chrono::milliseconds timeout);
// Both directions; a peer then reads the end. Reads on this side see Closed.
Status shutdown_both(const TcpStream& stream);

// Once raised, stays raised and ends every tcp_read waiting on it. Needed because a blocked
// receive is not woken by closing another handle of the socket (Linux), nor by shutdown
// (Wine 8). Any thread may raise it.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  bool raised() const;

  struct Native;
  Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

// As tcp_read, without a time-out, ending with Closed once `stop` is raised. A receive that
// reports the socket as shut down is Closed too.
Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, const StopSignal& stop);

}  // namespace zepa::os
