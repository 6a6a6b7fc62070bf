/*
 * Resolves and connects by name through Winsock, and builds a read that another thread can end
 * from overlapped I/O. A StopSignal holds a flag and an event that stays set; tcp_read starts one
 * receive and waits for that receive's event or the stop's. Once a receive is pending, the system
 * may write to the caller's buffer and to the OVERLAPPED on the stack, so tcp_read waits for it to
 * finish, cancelled or not, before returning.
 */
#include "os/tcp.hpp"

#include <atomic>
#include <string>

#include "os/error.hpp"
#include "os/socket_internal.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

SOCKET native(const SocketHandle& socket) { return static_cast<SOCKET>(socket.handle()); }

// Winsock counts start-ups, so one of our own is harmless beside the sockets' one.
bool winsock() {
  // A local static is initialised once even when several threads arrive together, and later calls
  // reuse the stored result.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

Status set_timeout(const TcpStream& stream, int which, std::chrono::milliseconds timeout) {
  // Windows takes this option as a DWORD of milliseconds, not as a timeval: 1500 ms is passed as
  // 1500, and 0 means no limit.
  const DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(native(stream), SOL_SOCKET, which, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return fail(error_from_code("cannot set the socket's time-out", WSAGetLastError()));
  }
  return ok();
}

}  // namespace

Result<std::optional<TcpStream>> tcp_connect_name(std::string_view server, std::chrono::milliseconds limit) {
  if (!winsock()) return fail(error_from_code("cannot start Winsock", WSAGetLastError()));
  const auto parts = split_host_port(server);
  if (!parts || parts->host.find('\0') != std::string_view::npos) {
    return fail("cannot resolve " + std::string(server) + ": invalid socket address");
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* list = nullptr;
  const std::wstring host = win::wide(parts->host), port = win::wide(std::to_string(parts->port));
  const int code = GetAddrInfoW(host.c_str(), port.c_str(), &hints, &list);
  // An unknown name, or one without an address, is an empty result and not a failure.
  if (code == WSAHOST_NOT_FOUND || code == WSANO_DATA) return std::optional<TcpStream>();
  if (code != 0) return fail(error_from_code("cannot resolve " + std::string(parts->host), code));
  if (list == nullptr) return std::optional<TcpStream>();
  Result<TcpStream> stream = connect_within(list->ai_family, list->ai_addr, list->ai_addrlen, limit,
                                            "cannot connect to " + std::string(server));
  FreeAddrInfoW(list);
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
  if (shutdown(native(stream), SD_BOTH) != 0) {
    return fail(error_from_code("cannot shut down the connection", WSAGetLastError()));
  }
  return ok();
}

// A manual-reset event. Under Wine 8 only closing the reader's own handle would wake a blocked
// recv, so the read is an overlapped one that waits on the event beside its own.
struct StopSignal::Native {
  HANDLE event = nullptr;
  std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : native_(std::make_unique<Native>()) {
  // Manual-reset and unset at first: a wait does not clear it, so one SetEvent releases every
  // waiting reader and any later wait.
  native_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

StopSignal::~StopSignal() {
  if (native_->event != nullptr) CloseHandle(native_->event);
}

void StopSignal::raise() {
  // The flag ends reads that have not begun, the event wakes those already waiting. A raise that
  // falls between tcp_read's check of the flag and its wait is not lost, because the event is
  // still set when the wait begins.
  native_->raised = true;
  if (native_->event != nullptr) SetEvent(native_->event);
}

bool StopSignal::raised() const { return native_->raised.load(); }

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, const StopSignal& stop) {
  // An empty buffer would receive 0 bytes, which is read below as the peer's end of the stream.
  if (buffer.empty()) return Transfer{};
  if (stop.raised()) return Transfer{Transfer::Outcome::Closed, 0};
  WSAOVERLAPPED overlapped{};
  overlapped.hEvent = WSACreateEvent();
  if (overlapped.hEvent == WSA_INVALID_EVENT) {
    return fail(error_from_code("cannot read from the connection", WSAGetLastError()));
  }
  WSABUF piece{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  DWORD got = 0, flags = 0;
  long code = 0;
  bool stopped = false;
  // A receive that completes at once returns 0 with got filled in, and skips the wait.
  if (WSARecv(native(stream), &piece, 1, &got, &flags, &overlapped, nullptr) != 0) {
    code = WSAGetLastError();
    if (code == WSA_IO_PENDING) {
      // Pending only means that the receive has started, so the code is cleared until the real
      // result is known.
      code = 0;
      const HANDLE waits[2] = {overlapped.hEvent, stop.native().event};
      // With both events set the lowest index is returned, so data that arrived together with a
      // stop is still delivered.
      const DWORD woke = WaitForMultipleObjects(stop.native().event != nullptr ? 2 : 1, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        stopped = true;
        // Passing the OVERLAPPED cancels this one receive and leaves other operations on the
        // socket running.
        CancelIoEx(reinterpret_cast<HANDLE>(native(stream)), &overlapped);
      }
      // After a cancel this waits for the cancelled receive to let go of the buffer.
      if (!WSAGetOverlappedResult(native(stream), &overlapped, &got, TRUE, &flags)) code = WSAGetLastError();
    }
  }
  WSACloseEvent(overlapped.hEvent);
  // stopped is tested first because a cancelled receive may report an abort or may have completed
  // just before the cancel; both end as Closed.
  if (stopped || code == WSAESHUTDOWN || code == WSA_OPERATION_ABORTED) return Transfer{Transfer::Outcome::Closed, 0};
  if (code != 0) return fail(error_from_code("cannot read from the connection", code));
  // A successful receive of 0 bytes means the peer has ended its side, as the buffer is known to
  // have room.
  if (got == 0) return Transfer{Transfer::Outcome::Closed, 0};
  return Transfer{Transfer::Outcome::Done, got};
}

}  // namespace zepa::os
