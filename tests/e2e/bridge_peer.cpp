// The bridge's and the WebSocket client's end-to-end helper.
//   bridge_peer serve: runs serve_bridge against a scripted session port on 127.0.0.1 and prints
//     "ready" (or "in use"). The port answers a Discover with a reply named "bridge peer",
//     echoes every other datagram to its sender, and after the datagram "stream" keeps sending
//     that sender a datagram every 20 ms. Each datagram's source is printed as "from A:P".
//   bridge_peer client URL [LARGEST]: opens URL with our WebSocket client, sends binary messages
//     of 1, 1232 and LARGEST (65536) bytes, expects each echoed, closes and prints "ok" or the
//     failure.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "link/bridge.hpp"
#include "link/relay.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "proto/packets.hpp"
#include "web/websocket.hpp"

namespace {

using namespace zepa;
using namespace std::chrono_literals;

int serve() {
  auto session = link::roomy_udp(os::LOOPBACK);
  if (!session) return 1;
  os::set_env("ZEPA_PORT", std::to_string(os::local_address(*session)->port));
  if (!link::serve_bridge()) {
    (void)os::write_stdout("in use\n");
    return 1;
  }
  (void)os::write_stdout("ready\n");
  (void)os::set_receive_timeout(*session, 20ms);
  std::vector<os::Ipv4> streams;
  std::vector<std::uint8_t> buffer(65536);
  const std::vector<std::uint8_t> frame(1200, 0x5a);
  for (;;) {
    const auto got = os::recv_from(*session, buffer);
    for (const os::Ipv4& to : streams) (void)os::send_to(*session, frame, to);
    if (!got || got->outcome != os::Received::Outcome::Datagram) continue;
    (void)os::write_stdout("from " + got->from.text() + "\n");
    const std::span<const std::uint8_t> datagram(buffer.data(), got->size);
    if (proto::is_discover(datagram)) {
      (void)os::send_to(*session, proto::DiscoverReply{7, "bridge peer"}.encode(), got->from);
    } else if (std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()) == "stream") {
      streams.push_back(got->from);
    } else {
      (void)os::send_to(*session, datagram, got->from);
    }
  }
}

int client(std::string_view url, std::size_t largest) {
  const auto failed = [](const std::string& why) {
    (void)os::write_stdout("failed " + why + "\n");
    return 1;
  };
  auto socket = web::connect(url, 10s);
  if (!socket) return failed(socket.error().message);
  (void)os::set_timeouts(socket->stream().tcp(), 5s);
  for (const std::size_t size : {std::size_t{1}, std::size_t{1232}, largest}) {
    std::vector<std::uint8_t> payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + size);
    auto sent = socket->send(web::WebSocket::Kind::Binary, payload);
    if (!sent) return failed(sent.error().message);
    for (;;) {
      auto back = socket->read();
      if (!back) return failed(back.error().message);
      if (!*back) return failed("no answer in time");
      if ((*back)->kind != web::WebSocket::Kind::Binary) continue;
      if (!std::equal(payload.begin(), payload.end(), (*back)->payload.begin(), (*back)->payload.end())) {
        return failed("the echo of " + std::to_string(size) + " bytes differs");
      }
      break;
    }
  }
  (void)socket->send(web::WebSocket::Kind::Close, {});
  (void)os::write_stdout("ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "serve") return serve();
  if ((args.size() == 2 || args.size() == 3) && args[0] == "client") {
    const auto largest = args.size() == 3 ? text::parse_u32(args[2]) : std::optional<std::uint32_t>(65536);
    if (largest) return client(args[1], *largest);
  }
  std::fprintf(stderr, "usage: bridge_peer serve | client URL [LARGEST]\n");
  return 2;
}
