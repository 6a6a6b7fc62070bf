#include "proto/socket.hpp"

namespace zepa::proto {

Result<os::UdpSocket> make_socket(std::uint16_t port) {
  auto socket = os::udp_socket();
  if (!socket) return socket;
  constexpr int BUFFER = 8 * 1024 * 1024;
  (void)os::set_option(*socket, os::SocketOption::ReceiveBuffer, BUFFER);
  (void)os::set_option(*socket, os::SocketOption::SendBuffer, BUFFER);
  (void)os::set_option(*socket, os::SocketOption::Broadcast, 1);
  if (auto bound = os::bind(*socket, os::with_port(os::ANY_ADDRESS, port)); !bound) return fail(bound.error());
  return socket;
}

}  // namespace zepa::proto
