#include "ui/peer.hpp"

#include <unistd.h>

#include "os/file.hpp"

namespace zepa::ui {

bool same_user(const os::TcpStream& stream) {
  const auto ends = os::connection_ends(stream);
  if (!ends) return false;
  const auto table = os::read_file("/proc/net/tcp");
  if (!table) return false;
  // The peer's socket: its local end is our peer, its remote end is us.
  const auto uid = socket_uid(*table, ends->peer, ends->local);
  return uid && *uid == ::getuid();
}

}  // namespace zepa::ui
