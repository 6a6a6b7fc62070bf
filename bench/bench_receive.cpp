// The player's receive path against bare receives: a recorded stream of 1080p60-sized frames
// (40 KB, a 400 KB keyframe every second) with parity, at 0 % and 5 % loss, is received over
// loopback with plain receives, then opened and checked for replays, then also reassembled with
// repair. Prints microseconds per frame and the ratios (goal: at most 1.30 over bare receives).
// Then a minute of 10 % loss without parity, for the memory the player holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "client/reassembly.hpp"
#include "client/replay_window.hpp"
#include "os/socket.hpp"
#include "proto/link.hpp"
#include "support/video_shards.hpp"

namespace {

using namespace zepa;
using Clock = std::chrono::steady_clock;
using Datagrams = std::vector<std::vector<std::uint8_t>>;

constexpr int FRAMES = 600;

class NullSink final : public client::FrameSink {
 public:
  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t, bool) override {
    bytes += unit.size();
    ++frames;
    return 1u;
  }
  void request_keyframe() override { ++requests; }
  void frame_complete(std::uint64_t) override {}
  std::uint64_t bytes = 0, frames = 0, requests = 0;
};

// Resident memory in KiB.
long resident_kib() {
  long pages = 0, resident = 0;
  if (std::FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return resident * 4;
}

// Sealed datagrams of each frame, with `loss_percent` of them left out.
std::vector<Datagrams> record(const proto::Key& key, unsigned loss_percent, int count = FRAMES, bool parity = true,
                              int first = 1) {
  std::vector<Datagrams> frames;
  std::uint64_t counter = static_cast<std::uint64_t>(first) * 1000, x = 0x9E3779B97F4A7C15ull + first;
  for (int f = first; f < first + count; ++f) {
    const bool key_frame = f % 60 == 1;
    std::vector<std::uint8_t> unit(key_frame ? 400'000 : 40'000);
    for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<std::uint8_t>(i * 31 + f);
    const test::Frame shards = test::cut(static_cast<std::uint32_t>(f), key_frame ? 1 : 0, unit, 0);
    Datagrams datagrams;
    for (const auto* list : {&shards.data, &shards.parity}) {
      if (list == &shards.parity && !parity) continue;
      for (const auto& payload : *list) {
        std::vector<std::uint8_t> sealed(payload.size() + proto::SEALED_OVERHEAD);
        (void)proto::seal(key, proto::Role::Host, proto::PacketKind::Video, counter++, payload, sealed);
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        if (x % 100 >= loss_percent) datagrams.push_back(std::move(sealed));
      }
    }
    frames.push_back(std::move(datagrams));
  }
  return frames;
}

struct Peers {
  os::UdpSocket sender, receiver;
  os::Ipv4 to;
};

Peers make_peers() {
  Peers peers{*os::udp_socket(), *os::udp_socket(), {}};
  (void)os::bind(peers.sender, os::LOOPBACK);
  (void)os::bind(peers.receiver, os::LOOPBACK);
  (void)os::set_option(peers.receiver, os::SocketOption::ReceiveBuffer, 16 << 20);
  peers.to = *os::local_address(peers.receiver);
  return peers;
}

// Seconds spent receiving (and, with `work`, handling) every datagram, sends not counted.
template <class Work>
double run(const Peers& peers, const std::vector<Datagrams>& frames, Work&& work) {
  std::vector<std::uint8_t> buffer(70000);
  Clock::duration spent{};
  for (const Datagrams& frame : frames) {
    for (const auto& datagram : frame) (void)os::send_to(peers.sender, datagram, peers.to);
    const auto begin = Clock::now();
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const auto received = os::recv_from(peers.receiver, buffer);
      if (!received || received->outcome != os::Received::Outcome::Datagram) continue;
      work(std::span(buffer).first(received->size));
    }
    spent += Clock::now() - begin;
  }
  return std::chrono::duration<double>(spent).count();
}

}  // namespace

int main() {
  proto::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  const Peers peers = make_peers();
  (void)os::set_receive_timeout(peers.receiver, std::chrono::milliseconds(200));
  auto socket = os::udp_socket();
  const proto::Link link(std::move(*socket), std::nullopt, key, proto::Role::Player);

  for (const unsigned loss : {0u, 5u}) {
    const auto frames = record(key, loss);
    double bare = 1e30, full = 1e30;
    NullSink sink;
    for (int round = 0; round < 3; ++round) {
      bare = std::min(bare, run(peers, frames, [](std::span<std::uint8_t>) {}));
      const os::SystemClock clock;
      client::Reassembly reassembly(sink, clock);
      client::ReplayWindow replay;
      full = std::min(full, run(peers, frames, [&](std::span<std::uint8_t> datagram) {
        const auto packet = link.open(datagram);
        if (!packet || !replay.accept(packet->counter) || packet->payload.size() < client::MIN_SHARD_PAYLOAD) return;
        if (const auto shard = client::parse_shard(packet->payload)) (void)reassembly.accept(*shard);
      }));
    }
    double opened = 1e30;
    for (int round = 0; round < 3; ++round) {
      client::ReplayWindow replay;
      opened = std::min(opened, run(peers, frames, [&](std::span<std::uint8_t> datagram) {
        const auto packet = link.open(datagram);
        if (packet) (void)replay.accept(packet->counter);
      }));
    }
    std::printf("receive path, %u%% loss, parity on: bare receives %.1f us/frame, opened %.1f, opened and "
                "reassembled %.1f; ratio to bare %.2f, reassembly over opening %.2f (frames decoded %llu, keyframe "
                "requests %llu)\n",
                loss, bare / FRAMES * 1e6, opened / FRAMES * 1e6, full / FRAMES * 1e6, full / bare, full / opened,
                static_cast<unsigned long long>(sink.frames), static_cast<unsigned long long>(sink.requests));
  }

  // A minute at 60 fps with 10 % loss and no parity, in one-second pieces: what the player
  // holds must not grow.
  {
    NullSink sink;
    const os::SystemClock clock;
    client::Reassembly reassembly(sink, clock);
    long after_first = 0;
    std::size_t most_pending = 0;
    for (int second = 0; second < 60; ++second) {
      for (auto& frame : record(key, 10, 60, false, 1 + second * 60)) {
        for (auto& datagram : frame) {
          const auto packet = link.open(datagram);
          if (!packet) continue;
          if (const auto shard = client::parse_shard(packet->payload)) (void)reassembly.accept(*shard);
          most_pending = std::max(most_pending, reassembly.pending());
        }
      }
      if (second == 0) after_first = resident_kib();
    }
    std::printf("a minute of 10%% loss: resident %ld KiB after the first second, %ld KiB after the last; at most "
                "%zu frames pending, %llu decoded, %llu lost\n",
                after_first, resident_kib(), most_pending, static_cast<unsigned long long>(sink.frames),
                static_cast<unsigned long long>(reassembly.lost_total()));
  }
  return 0;
}
