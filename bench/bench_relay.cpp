// 1232-byte datagrams from a player socket to a session socket through the relay route (the
// player's pump, a stand-in relay in this process and a host room thread), against the same
// datagrams over direct loopback in the same run: delivered datagrams per second of a stream, and
// the one-way latency of single datagrams (median and p99, and what the route adds).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/pump.hpp"
#include "link/relay.hpp"
#include "os/clock.hpp"
#include "os/env.hpp"
#include "os/socket.hpp"

namespace {

using namespace zepa;
using namespace std::chrono_literals;

constexpr std::size_t SIZE = 1232;
constexpr int STREAM = 100000, PINGS = 2000;

os::UdpSocket socket_on_loopback() {
  auto socket = link::roomy_udp(os::LOOPBACK);
  if (!socket) std::abort();
  return std::move(*socket);
}
os::Ipv4 address_of(const os::UdpSocket& socket) { return *os::local_address(socket); }

// The relay's part, from its datagrams: Register and Join accepted, one guest numbered 1.
void stand_in_relay(const os::UdpSocket& socket, const std::atomic<bool>& stop) {
  (void)os::set_receive_timeout(socket, 50ms);
  std::vector<std::uint8_t> buffer(65536), out(65536);
  std::optional<os::Ipv4> host, player;
  while (!stop) {
    const auto got = os::recv_from(socket, buffer);
    if (!got || got->outcome != os::Received::Outcome::Datagram || got->size == 0) continue;
    const std::uint8_t kind = buffer[0];
    if (kind == 1 || kind == 2) {
      (kind == 1 ? host : player) = got->from;
      const std::uint8_t accepted = 4;
      (void)os::send_to(socket, std::span(&accepted, 1), got->from);
    } else if (kind == 3 && player && got->from == *player && host) {
      out[0] = 3;
      out[1] = 1, out[2] = out[3] = out[4] = 0;
      std::memcpy(out.data() + 5, buffer.data() + 1, got->size - 1);
      (void)os::send_to(socket, std::span(out).first(got->size + 4), *host);
    } else if (kind == 3 && host && got->from == *host && player && got->size >= 5) {
      out[0] = 3;
      std::memcpy(out.data() + 1, buffer.data() + 5, got->size - 5);
      (void)os::send_to(socket, std::span(out).first(got->size - 4), *player);
    }
  }
}

std::uint64_t now_ns() { return os::monotonic_ns(); }

struct Measure {
  double rate = 0;  // datagrams a second
  double delivered = 0;  // share of the stream that arrived
  double median_us = 0, p99_us = 0;
};

Measure measure(const os::UdpSocket& from, const os::Ipv4& to, const os::UdpSocket& at) {
  const std::vector<std::uint8_t> datagram(SIZE, 0x5a);
  std::vector<std::uint8_t> buffer(65536);
  (void)os::set_receive_timeout(at, 200ms);
  const auto receive = [&] {
    const auto got = os::recv_from(at, buffer);
    return got && got->outcome == os::Received::Outcome::Datagram && got->size == SIZE;
  };
  // Warm the path up (the relay learns its host and player, the room makes its socket).
  for (int i = 0; i < 50; ++i) {
    (void)os::send_to(from, datagram, to);
    (void)receive();
  }
  // A steady stream: the sender goes as fast as it can, the rate is what arrives.
  std::uint64_t delivered = 0;
  const std::uint64_t start = now_ns();
  std::thread sender([&] {
    for (int i = 0; i < STREAM; ++i) (void)os::send_to(from, datagram, to);
  });
  std::uint64_t last = start;
  while (receive()) {
    ++delivered;
    last = now_ns();
  }
  sender.join();
  Measure out;
  out.rate = static_cast<double>(delivered) * 1e9 / static_cast<double>(last - start);
  out.delivered = static_cast<double>(delivered) / STREAM;

  std::vector<double> latencies;
  for (int i = 0; i < PINGS; ++i) {
    const std::uint64_t sent = now_ns();
    (void)os::send_to(from, datagram, to);
    if (receive()) latencies.push_back(static_cast<double>(now_ns() - sent) / 1000.0);
  }
  if (latencies.empty()) std::abort();
  std::sort(latencies.begin(), latencies.end());
  out.median_us = latencies[latencies.size() / 2];
  out.p99_us = latencies[latencies.size() * 99 / 100];
  return out;
}

}  // namespace

int main() {
  const os::UdpSocket player = socket_on_loopback();
  const os::UdpSocket session = socket_on_loopback();
  const os::UdpSocket relay = socket_on_loopback();
  std::atomic<bool> stop = false;
  std::thread relay_thread([&] { stand_in_relay(relay, stop); });

  const Measure direct = measure(player, address_of(session), session);

  os::set_env("ZEPA_PORT", std::to_string(address_of(session).port));
  const link::RoomId room{1, 2, 3};
  const std::string relay_text = address_of(relay).text();
  auto hosted = link::relay_host_room(relay_text, room);
  if (!hosted) {
    std::fprintf(stderr, "room: %s\n", hosted.error().message.c_str());
    return 1;
  }
  const auto pump = link::dial_relay(relay_text, room);
  if (!pump) {
    std::fprintf(stderr, "route: %s\n", pump.error().message.c_str());
    return 1;
  }
  const Measure routed = measure(player, *pump, session);
  stop = true;
  relay_thread.join();

  std::printf("relay route, %zu-byte datagrams streamed: direct %.0f/s (%.1f%% arrived), through pump, relay and room "
              "%.0f/s (%.1f%% arrived): %.2fx (goal >= 0.5x)\n",
              SIZE, direct.rate, 100 * direct.delivered, routed.rate, 100 * routed.delivered, routed.rate / direct.rate);
  std::printf("one-way latency: direct median %.1f us p99 %.1f us; routed median %.1f us p99 %.1f us; added median "
              "%.1f us p99 %.1f us (goal: added median <= 2000 us)\n",
              direct.median_us, direct.p99_us, routed.median_us, routed.p99_us, routed.median_us - direct.median_us,
              routed.p99_us - direct.p99_us);
  std::fflush(stdout);
  std::_Exit(0);  // the pump thread is never joined: it lives as long as the process
}
