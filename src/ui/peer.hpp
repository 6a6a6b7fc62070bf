// Whether the program at the other end of an interface connection runs as this user. The
// interface shows the PIN, admits guests and starts sharing, so another account on this PC
// must not reach it. Windows: the owner of the connection in the TCP table and its token's
// user; an owner the system does not name (process 0, as Wine reports) counts as unknown and
// is served. Natively: the socket's owner in /proc/net/tcp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/socket.hpp"

namespace zepa::ui {

bool same_user(const os::TcpStream& stream);

// The uid of the socket whose local and remote addresses are these, from the text of
// /proc/net/tcp (x86: addresses in little-endian hex); nothing when no line has them.
std::optional<std::uint32_t> socket_uid(std::string_view proc_net_tcp, const os::Ipv4& local,
                                        const os::Ipv4& remote);

}  // namespace zepa::ui
