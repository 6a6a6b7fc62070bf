/*
 * Finds the user id behind a TCP connection by scanning the text of /proc/net/tcp line by line:
 * both endpoints are first written in the table's hex form and then compared as strings, so the
 * table's addresses need no parsing.
 */
#include "ui/peer.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace zepa::ui {
namespace {

std::string proc_address(const os::Ipv4& address) {
  return fmt::format("{:02X}{:02X}{:02X}{:02X}:{:04X}", address.address[3], address.address[2], address.address[1],
                     address.address[0], address.port);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> socket_uid(std::string_view proc_net_tcp, const os::Ipv4& local,
                                        const os::Ipv4& remote) {
  const std::string want_local = proc_address(local), want_remote = proc_address(remote);
  while (!proc_net_tcp.empty()) {
    const std::size_t end = std::min(proc_net_tcp.find('\n'), proc_net_tcp.size());
    const std::vector<std::string_view> fields = words(proc_net_tcp.substr(0, end));
    // On a last line without a newline, end is already the full size; the min keeps the extra step
    // in bounds.
    proc_net_tcp.remove_prefix(std::min(end + 1, proc_net_tcp.size()));
    // sl, local_address, rem_address, st, tx:rx, tr:when, retrnsmt, uid
    if (fields.size() > 7 && fields[1] == want_local && fields[2] == want_remote) return text::parse_u32(fields[7]);
  }
  return std::nullopt;
}

}  // namespace zepa::ui
