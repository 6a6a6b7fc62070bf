#include "os/tcp.hpp"

#include <atomic>
#include <string>

#include "os/error.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

SOCKET native(const SocketHandle& socket) { return static_cast<SOCKET>(socket.handle()); }

// Winsock counts start-ups, so one of our own is harmless beside the sockets' one.
bool winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

Status set_timeout(const TcpStream& stream, int which, std::chrono::milliseconds timeout) {
  const DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(native(stream), SOL_SOCKET, which, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return fail(error_from_code("cannot set the socket's time-out", WSAGetLastError()));
  }
  return ok();
}

Status make_nonblocking(const TcpStream& stream, bool on) {
  u_long value = on ? 1 : 0;
  if (ioctlsocket(native(stream), FIONBIO, &value) != 0) {
    return fail(error_from_code("cannot make the socket non-blocking", WSAGetLastError()));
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
  if (code == WSAHOST_NOT_FOUND || code == WSANO_DATA) return std::optional<TcpStream>();
  if (code != 0) return fail(error_from_code("cannot resolve " + std::string(parts->host), code));
  if (list == nullptr) return std::optional<TcpStream>();
  const std::string what = "cannot connect to " + std::string(server);
  // Overlapped: Wine honours time-outs only on such sockets, and tcp_read waits on them.
  TcpStream stream(static_cast<std::intptr_t>(WSASocketW(list->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!stream.valid()) {
    const long error = WSAGetLastError();
    FreeAddrInfoW(list);
    return fail(error_from_code("cannot create a TCP socket", error));
  }
  if (auto made = make_nonblocking(stream, true); !made) {
    FreeAddrInfoW(list);
    return fail(made.error());
  }
  const int connected = connect(native(stream), list->ai_addr, static_cast<int>(list->ai_addrlen));
  const long connect_code = WSAGetLastError();
  FreeAddrInfoW(list);
  if (connected != 0) {
    if (connect_code != WSAEWOULDBLOCK) return fail(error_from_code(what, connect_code));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(native(stream), &writable);
    FD_SET(native(stream), &failed);
    timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    const int ready = select(0, nullptr, &writable, &failed, limit.count() > 0 ? &wait : nullptr);
    if (ready == SOCKET_ERROR) return fail(error_from_code(what, WSAGetLastError()));
    if (ready == 0) return fail(error_from_code(what, WSAETIMEDOUT));
    int error = 0;
    int size = sizeof error;
    getsockopt(native(stream), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    if (error != 0) return fail(error_from_code(what, error));
    if (!FD_ISSET(native(stream), &writable)) return fail(error_from_code(what, WSAECONNREFUSED));
  }
  if (auto made = make_nonblocking(stream, false); !made) return fail(made.error());
  return std::optional<TcpStream>(std::move(stream));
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
  native_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

StopSignal::~StopSignal() {
  if (native_->event != nullptr) CloseHandle(native_->event);
}

void StopSignal::raise() {
  native_->raised = true;
  if (native_->event != nullptr) SetEvent(native_->event);
}

bool StopSignal::raised() const { return native_->raised.load(); }

Result<Transfer> tcp_read(const TcpStream& stream, std::span<std::uint8_t> buffer, const StopSignal& stop) {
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
  if (WSARecv(native(stream), &piece, 1, &got, &flags, &overlapped, nullptr) != 0) {
    code = WSAGetLastError();
    if (code == WSA_IO_PENDING) {
      code = 0;
      const HANDLE waits[2] = {overlapped.hEvent, stop.native().event};
      const DWORD woke = WaitForMultipleObjects(stop.native().event != nullptr ? 2 : 1, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        stopped = true;
        CancelIoEx(reinterpret_cast<HANDLE>(native(stream)), &overlapped);
      }
      // After a cancel this waits for the cancelled receive to let go of the buffer.
      if (!WSAGetOverlappedResult(native(stream), &overlapped, &got, TRUE, &flags)) code = WSAGetLastError();
    }
  }
  WSACloseEvent(overlapped.hEvent);
  if (stopped || code == WSAESHUTDOWN || code == WSA_OPERATION_ABORTED) return Transfer{Transfer::Outcome::Closed, 0};
  if (code != 0) return fail(error_from_code("cannot read from the connection", code));
  if (got == 0) return Transfer{Transfer::Outcome::Closed, 0};
  return Transfer{Transfer::Outcome::Done, got};
}

}  // namespace zepa::os
