#include "ui/peer.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "os/win.hpp"

#include <iphlpapi.h>

namespace zepa::ui {
namespace {

std::uint32_t network_address(const os::Ipv4& address) {
  std::uint32_t value = 0;
  std::memcpy(&value, address.address.data(), 4);
  return value;
}

// The process that owns the connection from `peer` to `local`; nothing when it is not listed.
std::optional<DWORD> owner_of(const os::Ipv4& peer, const os::Ipv4& local) {
  ULONG size = 0;
  std::vector<std::uint8_t> buffer;
  for (int tries = 0; tries < 4; ++tries) {
    buffer.resize(size);
    const DWORD result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                             TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) break;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  }
  if (buffer.size() < sizeof(DWORD)) return std::nullopt;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const std::size_t rows = std::min<std::size_t>(table->dwNumEntries, (buffer.size() - sizeof(DWORD)) / sizeof(MIB_TCPROW_OWNER_PID));
  for (std::size_t i = 0; i < rows; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr == network_address(peer) && ntohs(static_cast<u_short>(row.dwLocalPort)) == peer.port &&
        row.dwRemoteAddr == network_address(local) && ntohs(static_cast<u_short>(row.dwRemotePort)) == local.port) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The token user of a process, as bytes of its SID.
std::optional<std::vector<std::uint8_t>> user_of(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return std::nullopt;
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
  if (!IsValidSid(sid)) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// Wine 8 names no owner in its table (process 0, served as unknown), and building that table
// takes it about a quarter of a second per call, one call at a time: asking there would only
// hold up every request.
bool under_wine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace

bool same_user(const os::TcpStream& stream) {
  if (under_wine()) return true;
  const auto ends = os::connection_ends(stream);
  if (!ends) return false;
  const auto owner = owner_of(ends->peer, ends->local);
  if (!owner) return false;
  if (*owner == 0) return true;  // Wine 8 names no owner
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *owner));
  if (!process) return false;
  const auto theirs = user_of(process.get());
  const auto ours = user_of(GetCurrentProcess());
  return theirs && ours && *theirs == *ours;
}

}  // namespace zepa::ui
