// 1232-byte datagrams through the tunnel's pieces, against the same datagrams as
// length-prefixed records over raw loopback TCP in the same run: plain WebSocket messages, the
// bridge (a WebSocket into `handle`, out as datagrams to a session socket), and the player's
// pump (datagrams into its local socket, out as WebSocket messages). Prints delivered datagrams
// per second of a stream and the median one-way latency of single ones, with what each adds.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/bridge.hpp"
#include "link/relay.hpp"
#include "link/tunnel.hpp"
#include "os/clock.hpp"
#include "os/env.hpp"
#include "os/socket.hpp"
#include "web/websocket.hpp"

namespace {

using namespace zepa;
using namespace std::chrono_literals;

constexpr std::size_t SIZE = 1232;
constexpr int STREAM = 100000, PINGS = 2000;

template <class T>
T must(Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "bench_tunnel: %s\n", result.error().message.c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// One direction of a path: `send` on one thread, `receive` (blocking, one datagram) on another.
struct Path {
  std::function<void(std::span<const std::uint8_t>)> send;
  std::function<void()> receive;
};

struct Measured {
  double rate = 0;       // delivered per second
  double median_us = 0;  // one way, one at a time
};

Measured measure(const Path& path) {
  const std::vector<std::uint8_t> datagram(SIZE, 0x5a);
  std::atomic<int> received{0};
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    while (!done) {
      path.receive();
      received.fetch_add(1);
    }
  });
  // Single datagrams, each sent once the last has arrived.
  std::vector<double> latencies;
  for (int i = 0; i < PINGS; ++i) {
    const int before = received.load();
    const auto start = os::MonotonicClock::now();
    path.send(datagram);
    while (received.load() == before) {
      if (os::MonotonicClock::now() - start > 1s) break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(os::MonotonicClock::now() - start).count());
  }
  std::nth_element(latencies.begin(), latencies.begin() + PINGS / 2, latencies.end());
  // A stream: as fast as the sender goes, counted at the far end.
  const int base = received.load();
  const auto start = os::MonotonicClock::now();
  for (int i = 0; i < STREAM; ++i) path.send(datagram);
  auto last = os::MonotonicClock::now();
  int seen = received.load();
  while (seen - base < STREAM) {
    std::this_thread::sleep_for(1ms);
    const int now = received.load();
    if (now != seen) {
      seen = now;
      last = os::MonotonicClock::now();
    } else if (os::MonotonicClock::now() - last > 500ms) {
      break;  // the rest was dropped on the way
    }
  }
  const double seconds = std::chrono::duration<double>(last - start).count();
  // The receiver may be blocked in a read: one more datagram of each kind lets it see `done`.
  done = true;
  for (int i = 0; i < 3; ++i) path.send(datagram);
  receiver.join();
  return {(seen - base) / seconds, latencies[PINGS / 2]};
}

struct Pair {
  os::TcpStream client, server;
};

Pair tcp_pair() {
  const os::TcpListener listener = must(os::tcp_listen(os::LOOPBACK));
  os::TcpStream client = must(os::tcp_connect(must(os::local_address(listener)), 2000ms));
  os::TcpStream server = must(os::tcp_accept(listener));
  (void)os::set_no_delay(client);
  (void)os::set_no_delay(server);
  return {std::move(client), std::move(server)};
}

void write_all(const os::TcpStream& stream, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) bytes = bytes.subspan(must(os::tcp_write(stream, bytes)).size);
}

void read_exactly(const os::TcpStream& stream, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto got = must(os::tcp_read(stream, bytes));
    if (got.outcome != os::Transfer::Outcome::Done) std::exit(1);
    bytes = bytes.subspan(got.size);
  }
}

Measured raw_tcp() {
  Pair pair = tcp_pair();
  std::vector<std::uint8_t> record(2 + SIZE), in(2 + SIZE);
  record[0] = SIZE >> 8, record[1] = SIZE & 0xff;
  return measure({[&](std::span<const std::uint8_t> d) {
                    std::copy(d.begin(), d.end(), record.begin() + 2);
                    write_all(pair.client, record);
                  },
                  [&] {
                    read_exactly(pair.server, std::span(in).first(2));
                    read_exactly(pair.server, std::span(in).subspan(2, std::size_t{in[0]} << 8 | in[1]));
                  }});
}

// A WebSocket from our client to our server over loopback, both blocking.
struct WsPair {
  web::WebSocket client, server;
};

WsPair ws_pair() {
  const os::TcpListener listener = must(os::tcp_listen(os::LOOPBACK));
  const std::string url = "ws://" + must(os::local_address(listener)).text() + "/zepa";
  std::optional<web::WebSocket> server;
  std::thread accept([&] {
    server.emplace(os::plain_stream(must(os::tcp_accept(listener))), web::Role::Server);
    if (!server->accept_handshake()) std::exit(1);
  });
  web::WebSocket client = must(web::connect(url, 2000ms));
  accept.join();
  return {std::move(client), std::move(*server)};
}

void read_binary(web::WebSocket& socket) {
  for (;;) {
    const auto message = must(socket.read());
    if (message && message->kind == web::WebSocket::Kind::Binary) return;
  }
}

Measured plain_ws() {
  WsPair pair = ws_pair();
  return measure({[&](std::span<const std::uint8_t> d) { (void)must(pair.client.send(web::WebSocket::Kind::Binary, d)); },
                  [&] { read_binary(pair.server); }});
}

void receive_datagram(const os::UdpSocket& socket) {
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    const auto got = must(os::recv_from(socket, buffer));
    if (got.outcome == os::Received::Outcome::Datagram) return;
  }
}

Measured bridge() {
  const os::UdpSocket session = must(link::roomy_udp(os::LOOPBACK));
  os::set_env("ZEPA_PORT", std::to_string(must(os::local_address(session)).port));
  const os::TcpListener listener = must(os::tcp_listen(os::LOOPBACK));
  std::thread([&listener] { link::handle(must(os::tcp_accept(listener))); }).detach();
  web::WebSocket client = must(web::connect("ws://" + must(os::local_address(listener)).text() + "/zepa", 2000ms));
  return measure({[&](std::span<const std::uint8_t> d) { (void)must(client.send(web::WebSocket::Kind::Binary, d)); },
                  [&] { receive_datagram(session); }});
}

Measured pump() {
  WsPair pair = ws_pair();
  os::UdpSocket local = must(link::roomy_udp(os::LOOPBACK));
  const os::Ipv4 local_address = must(os::local_address(local));
  static const std::atomic<bool> NEVER{false};
  std::thread([socket = std::move(pair.client), local = std::move(local)]() mutable {
    link::pump(std::move(socket), std::move(local), std::nullopt, NEVER);
  }).detach();
  const os::UdpSocket player = must(link::roomy_udp(os::LOOPBACK));
  return measure({[&](std::span<const std::uint8_t> d) { (void)os::send_to(player, d, local_address); },
                  [&] { read_binary(pair.server); }});
}

// The best of a few rounds: one round on a busy machine can be slowed by whatever else runs.
constexpr int ROUNDS = 3;

Measured best_of(Measured (*run)()) {
  Measured best{0, 1e18};
  for (int i = 0; i < ROUNDS; ++i) {
    const Measured got = run();
    best.rate = std::max(best.rate, got.rate);
    best.median_us = std::min(best.median_us, got.median_us);
  }
  return best;
}

}  // namespace

// Like the other benchmarks it reports each figure beside its goal; only a failure to measure
// ends it with an error.
int main() {
  const Measured base = best_of(raw_tcp);
  std::printf("tunnel: raw TCP records %.0f/s, median one-way %.1f us (best of %d)\n", base.rate, base.median_us,
              ROUNDS);
  const std::pair<const char*, Measured (*)()> paths[] = {{"plain ws", plain_ws}, {"bridge", bridge}, {"pump", pump}};
  for (const auto& [name, run] : paths) {
    const Measured got = best_of(run);
    const double ratio = got.rate / base.rate, added_ms = (got.median_us - base.median_us) / 1000;
    std::printf("tunnel: %s %.0f/s, ratio %.3f (goal >= 0.5), median one-way %.1f us, added %.3f ms (goal <= 2)%s\n",
                name, got.rate, ratio, got.median_us, added_ms, ratio >= 0.5 && added_ms <= 2 ? "" : " MISSED");
  }
  return 0;
}
