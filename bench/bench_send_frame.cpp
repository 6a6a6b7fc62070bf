// Frames of a 1080p60 stream (about 40 KB, keyframes 400 KB) cut into shards, with and
// without parity, and sent over loopback UDP, against plain sends of the same datagrams.
// Reports microseconds per frame of each and their ratio (sharded_us, bare_us, ratio).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/shards.hpp"

namespace {

using namespace zepa::host::stream;

struct Loopback {
  int tx = -1, rx = -1;
  sockaddr_in to{};
  Loopback() {
    rx = socket(AF_INET, SOCK_DGRAM, 0);
    tx = socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to);
    socklen_t size = sizeof to;
    getsockname(rx, reinterpret_cast<sockaddr*>(&to), &size);
    // A reader keeps the receive buffer from filling, so no send is a cheap drop.
    timeval wait{0, 20'000};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader = std::thread([this] {
      std::uint8_t buffer[2048];
      while (!done.load()) (void)recv(rx, buffer, sizeof buffer, 0);
    });
  }
  ~Loopback() {
    done.store(true);
    reader.join();
    close(tx);
    close(rx);
  }
  std::atomic<bool> done{false};
  std::thread reader;
  void send(const std::uint8_t* data, std::size_t size) const {
    benchmark::DoNotOptimize(sendto(tx, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
  }
};

std::vector<std::uint8_t> unit_of(std::size_t size) {
  std::vector<std::uint8_t> unit(size);
  for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return unit;
}

// The datagrams send_frame makes for this frame, precomputed for the baseline.
std::vector<std::vector<std::uint8_t>> datagrams(const std::vector<std::uint8_t>& unit, bool key, Parity parity) {
  std::vector<std::vector<std::uint8_t>> out;
  ShardScratch scratch;
  (void)build_shards(1, key ? FLAG_KEYFRAME : 0, 0, unit, scratch, parity,
                     [&](std::span<const std::uint8_t> s) { out.emplace_back(s.begin(), s.end()); });
  return out;
}

// Bare and sharded sends of the same frame alternate within one run, so drift in the
// loopback path (the reader thread, the CPU clock) falls on both alike.
void send_frame_vs_bare(benchmark::State& state) {
  const bool key = state.range(0) != 0;
  const auto parity = state.range(1) != 0 ? Parity::On : Parity::Off;
  const auto unit = unit_of(key ? 400'000 : 40'000);
  const auto grams = datagrams(unit, key, parity);
  const Loopback net;
  ShardScratch scratch;
  std::uint32_t id = 0;
  const ShardSink sink = [&](std::span<const std::uint8_t> s) { net.send(s.data(), s.size()); };
  using Clock = std::chrono::steady_clock;
  Clock::duration sharded{}, bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ++id;
    (void)build_shards(id, key ? FLAG_KEYFRAME : 0, id, unit, scratch, parity, sink);
    const auto t1 = Clock::now();
    for (const auto& g : grams) net.send(g.data(), g.size());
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

BENCHMARK(send_frame_vs_bare)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
