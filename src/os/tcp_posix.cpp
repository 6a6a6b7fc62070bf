/*
 * Resolves and connects by name, and builds a read that another thread can end from poll and a
 * pipe. A StopSignal pairs an atomic flag with that pipe: raise sets the flag and then writes one
 * byte, while tcp_read polls the socket and the pipe's read end together. Nothing takes the byte
 * out again, so the pipe stays readable for every reader, waiting or still to come. The signal
 * must outlive the reads that use it, since its destructor closes both ends.
 */
#include "os/tcp.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "os/error.hpp"
#include "os/socket_internal.hpp"

namespace zepa::os {
namespace {

int fd(const SocketHandle& socket) { return static_cast<int>(socket.handle()); }

Status set_timeout(const TcpStream& stream, int which, std::chrono::milliseconds timeout) {
  timeval value{};
  // Whole seconds and the rest as microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000, and 0
  // gives the all-zero timeval that means no time-out.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  if (::setsockopt(fd(stream), SOL_SOCKET, which, &value, sizeof value) != 0) {
    return fail(last_error("cannot set the socket's time-out"));
  }
  return ok();
}

}  // namespace

Result<std::optional<TcpStream>> tcp_connect_name(std::string_view server, std::chrono::milliseconds limit) {
  const auto parts = split_host_port(server);
  // A NUL inside the host would end the C string early, and a shorter, different name would be
  // looked up.
  if (!parts || parts->host.find('\0') != std::string_view::npos) {
    return fail("cannot resolve " + std::string(server) + ": invalid socket address");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int code = ::getaddrinfo(std::string(parts->host).c_str(), std::to_string(parts->port).c_str(), &hints, &list);
  // An unknown name, or one without an address, is an empty result and not an error, so callers
  // can tell it from a failed lookup.
  if (code == EAI_NONAME || code == EAI_NODATA) return std::optional<TcpStream>();
  if (code != 0) return fail("cannot resolve " + std::string(parts->host) + ": " + ::gai_strerror(code));
  if (list == nullptr) return std::optional<TcpStream>();
  // The address lies inside the list, so the list is freed only after the connection attempt.
  Result<TcpStream> stream = connect_within(list->ai_family, list->ai_addr, list->ai_addrlen, limit,
                                            "cannot connect to " + std::string(server));
  ::freeaddrinfo(list);
  if (!stream) return fail(stream.error());
  return std::optional<TcpStream>(std::move(*stream));
}

Status set_receive_timeout(const TcpStream& stream, std::chrono::milliseconds timeout) {
  return set_timeout(stream, SO_RCVTIMEO, timeout);
}

Status set_send_timeout(const TcpStream& stream, std::chrono::milliseconds timeout) {
  return set_timeout(stream, SO_SNDTIMEO, timeout);
}

Status shutdown_both(const TcpStream& stream) {
  if (::shutdown(fd(stream), SHUT_RDWR) != 0) return fail(last_error("cannot shut down the connection"));
  return ok();
}

// A pipe whose read end turns readable once raised.
struct StopSignal::Native {
  int read_end = -1;
  int write_end = -1;
  std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : native_(std::make_unique<Native>()) {
  int ends[2];
  // Non-blocking, so that raise cannot hang on the write; close-on-exec, so that programs started
  // later do not inherit the ends.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    native_->read_end = ends[0];
    native_->write_end = ends[1];
  }
}

StopSignal::~StopSignal() {
  if (native_->read_end >= 0) ::close(native_->read_end);
  if (native_->write_end >= 0) ::close(native_->write_end);
}

void StopSignal::raise() {
  // Only the first caller goes on to write. The flag is set before the byte, so a reader woken by
  // the pipe already finds it raised.
  if (native_->raised.exchange(true)) return;
  const char byte = 1;
  if (native_->write_end >= 0) (void)!::write(native_->write_end, &byte, 1);
}

bool StopSignal::raised() const { return native_->raised.load(); }

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, const StopSignal& stop) {
  // Must return before the receive: recv with no room gives 0, which would look like the peer's
  // end of the stream.
  if (buffer.empty()) return Transfer{};
  for (;;) {
    if (stop.raised()) return Transfer{Transfer::Outcome::Closed, 0};
    pollfd waits[2] = {{fd(stream), POLLIN, 0}, {stop.native().read_end, POLLIN, 0}};
    const int ready = ::poll(waits, stop.native().read_end >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(last_error("cannot read from the connection"));
    }
    // A stop wins over data that arrived at the same moment; those bytes stay unread in the
    // socket.
    if (waits[1].revents != 0 || stop.raised()) return Transfer{Transfer::Outcome::Closed, 0};
    // The stream itself blocks, and poll's answer can be stale, for example when another reader
    // took the bytes. Without MSG_DONTWAIT the call could then block where the stop cannot reach
    // it; with it, EAGAIN leads back to poll.
    const ssize_t got = ::recv(fd(stream), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0) return Transfer{Transfer::Outcome::Done, static_cast<std::size_t>(got)};
    if (got == 0) return Transfer{Transfer::Outcome::Closed, 0};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == ESHUTDOWN) return Transfer{Transfer::Outcome::Closed, 0};
    return fail(last_error("cannot read from the connection"));
  }
}

}  // namespace zepa::os
