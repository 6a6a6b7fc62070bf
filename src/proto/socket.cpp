/*
 * Creates, configures and binds UDP sockets; both public functions go through one helper and
 * differ only in address and broadcast.
 */
#include "proto/socket.hpp"

namespace zepa::proto {
namespace {

Result<os::UdpSocket> socket_at(os::Ipv4 local, bool broadcast) {
  auto socket = os::udp_socket();
  if (!socket) return socket;
  constexpr int BUFFER = 8 * 1024 * 1024;
  (void)os::set_option(*socket, os::SocketOption::ReceiveBuffer, BUFFER);
  (void)os::set_option(*socket, os::SocketOption::SendBuffer, BUFFER);
  if (broadcast) (void)os::set_option(*socket, os::SocketOption::Broadcast, 1);
  // Unlike a refused option, a failed bind ends the call, since the socket would not be at the
  // address asked for.
  if (auto bound = os::bind(*socket, local); !bound) return fail(bound.error());
  return socket;
}

}  // namespace

Result<os::UdpSocket> make_socket(std::uint16_t port) { return socket_at(os::with_port(os::ANY_ADDRESS, port), true); }

Result<os::UdpSocket> bound_socket(os::Ipv4 local) { return socket_at(local, false); }

}  // namespace zepa::proto
