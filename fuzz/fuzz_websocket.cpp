// WebSocket input from a peer, in either role: the opening head, then frames in arbitrary
// chunks. A message handed out is never bigger than the limit. The same bytes as a WebSocket
// address (a tunnel host comes from an invite): a parsed one has a host and no blank.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "support/memory_stream.hpp"
#include "web/websocket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa;
  if (size < 2) return 0;
  if (const auto address = web::parse_ws_address(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (address->host.empty() || address->port == 0 || address->path.front() != '/') std::abort();
    if ((address->authority + address->path).find_first_of(" \r\n") != std::string::npos) std::abort();
  }
  const web::Role role = (data[0] & 1) != 0 ? web::Role::Server : web::Role::Client;
  const bool handshake = (data[0] & 2) != 0;
  auto stream = std::make_unique<test::MemoryStream>();
  stream->chunk = data[1] % 64 + 1;
  stream->end = (data[0] & 4) != 0;
  stream->input.assign(data + 2, data + size);
  stream->room = (data[0] & 8) != 0 ? 100 : stream->room;
  web::WebSocket socket(std::move(stream), role);
  if (handshake && role == web::Role::Server && !socket.accept_handshake()) return 0;
  for (int i = 0; i < 10000; ++i) {
    auto message = socket.read();
    if (!message || !*message) break;
    if ((*message)->payload.size() > web::MAX_MESSAGE) std::abort();
    if (socket.queued() > web::MAX_QUEUE) std::abort();
  }
  return 0;
}
