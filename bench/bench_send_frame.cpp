// Frames of a 1080p60 stream (about 40 KB, keyframes 400 KB) cut into shards, with and
// without parity, sealed and sent through a proto::Link over loopback, against plain sends
// of datagrams of the same sizes on the same socket. Reports microseconds per frame of each
// and their ratio (sharded_us, bare_us, ratio), also without sealing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/video/shards.hpp"
#include "os/socket.hpp"
#include "proto/link.hpp"

namespace {

using namespace zepa;
using namespace zepa::host::stream;

const proto::Key KEY = {1, 2, 3, 4, 5, 6, 7, 8};

// A receiver on loopback with a reader that keeps its buffer from filling (a full buffer
// makes sends cheap drops), and a sending socket with a link on it.
struct Loopback {
  os::UdpSocket rx, tx;
  os::Ipv4 to;
  std::optional<proto::Link> link;
  std::atomic<bool> done{false};
  std::thread reader;

  Loopback() {
    auto r = os::udp_socket();
    auto t = os::udp_socket();
    if (!r || !t || !os::bind(*r, os::LOOPBACK) || !os::set_receive_timeout(*r, std::chrono::milliseconds(20))) std::abort();
    rx = std::move(*r), tx = std::move(*t);
    to = *os::local_address(rx);
    auto own = os::duplicate(tx);
    if (!own) std::abort();
    link.emplace(std::move(*own), to, KEY, proto::Role::Host);
    reader = std::thread([this] {
      std::vector<std::uint8_t> buffer(2048);
      while (!done.load()) (void)os::recv_from(rx, buffer);
    });
  }
  ~Loopback() {
    done.store(true);
    reader.join();
  }
};

std::vector<std::uint8_t> unit_of(std::size_t size) {
  std::vector<std::uint8_t> unit(size);
  for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return unit;
}

// Datagrams of the sizes sent for this frame, made beforehand for the baseline.
std::vector<std::vector<std::uint8_t>> datagrams(const std::vector<std::uint8_t>& unit, bool key, Parity parity,
                                                 bool sealed) {
  std::vector<std::vector<std::uint8_t>> out;
  ShardScratch scratch;
  (void)build_shards(1, key ? proto::SHARD_KEYFRAME : 0, 0, unit, scratch, parity, [&](std::span<const std::uint8_t> s) {
    out.emplace_back(s.size() + (sealed ? proto::SEALED_OVERHEAD : 0), std::uint8_t{0x5a});
  });
  return out;
}

// Bare and sharded sends of the same frame alternate within one run, so drift in the
// loopback path falls on both alike. Arguments: keyframe, parity, sealed through the link
// (unsealed shows what cutting and parity alone cost).
void send_frame_vs_bare(benchmark::State& state) {
  const bool key = state.range(0) != 0;
  const auto parity = state.range(1) != 0 ? Parity::On : Parity::Off;
  const auto unit = unit_of(key ? 400'000 : 40'000);
  const bool sealed = state.range(2) != 0;
  const auto grams = datagrams(unit, key, parity, sealed);
  Loopback net;
  ShardScratch scratch;
  std::uint32_t id = 0;
  const ShardSink sink = [&](std::span<const std::uint8_t> s) {
    if (sealed) {
      (void)net.link->send(proto::PacketKind::Video, s);
    } else {
      (void)os::send_to(net.tx, s, net.to);
    }
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration sharded{}, bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ++id;
    (void)build_shards(id, key ? proto::SHARD_KEYFRAME : 0, id, unit, scratch, parity, sink);
    const auto t1 = Clock::now();
    for (const auto& g : grams) (void)os::send_to(net.tx, g, net.to);
    const auto t2 = Clock::now();
    sharded += t1 - t0, bare += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  const double sharded_us = std::chrono::duration<double, std::micro>(sharded).count() / n;
  const double bare_us = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["sharded_us"] = sharded_us;
  state.counters["bare_us"] = bare_us;
  state.counters["ratio"] = bare_us > 0 ? sharded_us / bare_us : 0;
}

BENCHMARK(send_frame_vs_bare)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
