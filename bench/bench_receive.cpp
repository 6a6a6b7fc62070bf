// The player's receive path against bare receives: a recorded stream of 1080p60-sized frames
// (40 KB, a 400 KB keyframe every second) with parity, at 0 % and 5 % loss, goes over loopback
// into the same socket for every variant: plain receives; receives that open and check for
// replays; receives that also rebuild, repair and deliver the frames as the receive loop does.
// Each round runs every variant once on the same datagrams (after a warm-up round); the best
// round of each is kept. Prints microseconds per frame, the ratio to the bare receives (goal:
// at most 1.30), and what the cipher alone costs in memory, which bounds that ratio from below.
// Then a minute of 10 % loss without parity, for the memory the player holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "client/receive/reassembly.hpp"
#include "client/receive/replay_window.hpp"
#include "os/socket.hpp"
#include "proto/link.hpp"
#include "support/video_shards.hpp"

namespace {

using namespace zepa;
using Clock = std::chrono::steady_clock;
using Datagrams = std::vector<std::vector<std::uint8_t>>;

constexpr int FRAMES = 600;
constexpr int ROUNDS = 7;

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

// Sealed datagrams of each frame, in the host's order (data, then parity), with
// `loss_percent` of them left out.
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
  os::Ipv4 to, from;
};

Peers make_peers() {
  Peers peers{*os::udp_socket(), *os::udp_socket(), {}, {}};
  (void)os::bind(peers.sender, os::LOOPBACK);
  (void)os::bind(peers.receiver, os::LOOPBACK);
  (void)os::set_option(peers.receiver, os::SocketOption::ReceiveBuffer, 16 << 20);
  (void)os::set_receive_timeout(peers.receiver, std::chrono::milliseconds(200));
  peers.to = *os::local_address(peers.receiver);
  peers.from = *os::local_address(peers.sender);
  return peers;
}

// Seconds spent receiving (and, with `work`, handling) every datagram. A frame's datagrams are
// all queued before the clock starts, so no variant ever waits for the sender.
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
      work(std::span(buffer).first(received->size), received->from);
    }
    spent += Clock::now() - begin;
  }
  return std::chrono::duration<double>(spent).count();
}

// The same handling without a socket: each datagram is copied into the buffer (as a receive
// would) and handed to `work`.
template <class Work>
double in_memory(const std::vector<Datagrams>& frames, Work&& work) {
  std::vector<std::uint8_t> buffer(70000);
  const auto begin = Clock::now();
  for (const Datagrams& frame : frames) {
    for (const auto& datagram : frame) {
      std::memcpy(buffer.data(), datagram.data(), datagram.size());
      work(std::span(buffer).first(datagram.size()));
    }
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::size_t datagram_count(const std::vector<Datagrams>& frames) {
  std::size_t total = 0;
  for (const Datagrams& frame : frames) total += frame.size();
  return total;
}

}  // namespace

int main() {
  proto::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  const Peers peers = make_peers();
  auto socket = os::udp_socket();
  const proto::Link link(std::move(*socket), peers.from, key, proto::Role::Player);

  for (const unsigned loss : {0u, 5u}) {
    const auto frames = record(key, loss);
    double bare = 1e30, opened = 1e30, full = 1e30, cipher = 1e30, rebuild = 1e30;
    NullSink sink;
    for (int round = 0; round <= ROUNDS; ++round) {
      const double bare_round = run(peers, frames, [](std::span<std::uint8_t>, const os::Ipv4&) {});
      client::ReplayWindow replay;
      const double opened_round = run(peers, frames, [&](std::span<std::uint8_t> datagram, const os::Ipv4& from) {
        if (!(from == peers.from) || datagram.size() < proto::SEALED_OVERHEAD) return;
        const auto packet = link.open(datagram);
        if (packet) (void)replay.accept(packet->counter);
      });
      // What the receive loop does with a video datagram (client/receive/receive.cpp).
      NullSink round_sink, alone_sink;
      const os::SystemClock clock;
      client::Reassembly reassembly(round_sink, clock);
      client::ReplayWindow full_replay;
      const double full_round = run(peers, frames, [&](std::span<std::uint8_t> datagram, const os::Ipv4& from) {
        if (!(from == peers.from) || datagram.size() < proto::SEALED_OVERHEAD) return;
        const auto packet = link.open(datagram);
        if (!packet || !full_replay.accept(packet->counter)) return;
        if (packet->kind != proto::PacketKind::Video || packet->payload.size() < proto::MIN_SHARD_PAYLOAD) return;
        if (const auto shard = proto::parse_shard(packet->payload)) (void)reassembly.accept(*shard);
      });
      const double cipher_round = in_memory(frames, [&](std::span<std::uint8_t> datagram) { (void)link.open(datagram); });
      // Reassembly alone, on payloads opened beforehand.
      client::Reassembly alone(alone_sink, clock);
      std::vector<Datagrams> plain = frames;
      for (Datagrams& frame : plain) {
        for (auto& datagram : frame) (void)link.open(datagram);
      }
      const auto begin = Clock::now();
      for (const Datagrams& frame : plain) {
        for (const auto& datagram : frame) {
          const auto payload = std::span(datagram).subspan(proto::PAYLOAD_OFFSET,
                                                           datagram.size() - proto::SEALED_OVERHEAD);
          if (const auto shard = proto::parse_shard(payload)) (void)alone.accept(*shard);
        }
      }
      const double rebuild_round = std::chrono::duration<double>(Clock::now() - begin).count();
      if (round == 0) continue;  // warm-up
      bare = std::min(bare, bare_round);
      opened = std::min(opened, opened_round);
      full = std::min(full, full_round);
      cipher = std::min(cipher, cipher_round);
      rebuild = std::min(rebuild, rebuild_round);
      sink = round_sink;
    }
    const double per_frame = 1e6 / FRAMES;
    std::printf("receive path, %u%% loss, parity on, %.1f datagrams a frame: bare receives %.1f us/frame, opened "
                "%.1f, opened and reassembled %.1f; ratio to bare %.2f (goal 1.30); in memory: opening alone %.1f "
                "us/frame, reassembly alone %.1f; least ratio this cipher allows (bare + opening alone) %.2f (frames decoded %llu "
                "of %d, keyframe requests %llu)\n",
                loss, static_cast<double>(datagram_count(frames)) / FRAMES, bare * per_frame, opened * per_frame,
                full * per_frame, full / bare, cipher * per_frame, rebuild * per_frame, (bare + cipher) / bare,
                static_cast<unsigned long long>(sink.frames), FRAMES,
                static_cast<unsigned long long>(sink.requests));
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
          if (const auto shard = proto::parse_shard(packet->payload)) (void)reassembly.accept(*shard);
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
