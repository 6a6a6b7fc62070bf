// Two whole peers in one process over loopback: a host side made of a Link and the shards of
// test support, and the player's receive loop with a recording decoder.
#include "client/receive/receive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/window/window_shared.hpp"
#include "os/socket.hpp"
#include "proto/link.hpp"
#include "proto/util.hpp"
#include "support/temp_dir.hpp"
#include "support/video_shards.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;
using proto::PacketKind;

// Each reading moves time on, so the 6 s limit comes after a few hundred passes, not 6 s.
class SteppingClock final : public os::Clock {
 public:
  explicit SteppingClock(std::chrono::microseconds step) : step_(step) {}
  os::MonotonicClock::time_point now() const override {
    // The first reading is 1000 h and each later one is a step further on, because fetch_add
    // returns the count before adding. With a 5 ms step, reading 1201 is 6 s after the first. Time
    // therefore depends on how often the loop looks at the clock, not on how long it runs.
    return os::MonotonicClock::time_point(std::chrono::hours(1000)) + step_ * ticks_.fetch_add(1);
  }

 private:
  std::chrono::microseconds step_;
  // Mutable because now() is const, and atomic so that readings from several threads each get
  // their own tick.
  mutable std::atomic<std::int64_t> ticks_{0};
};

// Runs on the receive thread while the test thread owns the object, so both sides take the mutex
// before touching seen.
class Extras final : public PacketHandler {
 public:
  void handle(PacketKind kind, std::span<const std::uint8_t> payload) override {
    std::lock_guard lock(mutex);
    // The bytes are copied because the span only borrows the caller's buffer, which may be reused
    // for the next datagram.
    seen.emplace_back(kind, std::vector<std::uint8_t>(payload.begin(), payload.end()));
  }
  std::mutex mutex;
  std::vector<std::pair<PacketKind, std::vector<std::uint8_t>>> seen;
};

// Decodes nothing: it keeps every access unit it was handed, and the window sizes.
struct Decoded {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

// The loop owns this object and may destroy it when it ends. The record lives in a shared Decoded
// instead, so the test can still read it afterwards.
class RecordingVideo final : public video::Video {
 public:
  explicit RecordingVideo(std::shared_ptr<Decoded> decoded) : decoded_(std::move(decoded)) {}
  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t, bool) override {
    std::lock_guard lock(decoded_->mutex);
    decoded_->units.emplace_back(unit.begin(), unit.end());
    return 1u;
  }
  Status resize(std::uint32_t w, std::uint32_t h) override {
    std::lock_guard lock(decoded_->mutex);
    decoded_->sizes.emplace_back(w, h);
    return ok();
  }

 private:
  std::shared_ptr<Decoded> decoded_;
};

// Contents that differ by frame and by position, so a misplaced shard or a mixed-up frame shows in
// a comparison. i * 13 repeats every 256 bytes; i >> 9 shifts the pattern by one every 512. For
// frame 1, byte 0 is 7, byte 1 is 20 and byte 512 is 8. Frames 256 apart would get equal bytes, so
// tests keep their numbers closer than that.
std::vector<std::uint8_t> unit_of(std::uint32_t frame, std::size_t size) {
  std::vector<std::uint8_t> unit(size);
  for (std::size_t i = 0; i < size; ++i) unit[i] = static_cast<std::uint8_t>(frame * 7 + i * 13 + (i >> 9));
  return unit;
}

os::UdpSocket loopback_socket() {
  auto socket = os::udp_socket();
  EXPECT_TRUE(socket);
  EXPECT_TRUE(os::bind(*socket, os::LOOPBACK));
  (void)os::set_option(*socket, os::SocketOption::ReceiveBuffer, 8 << 20);
  // The socket sits inside a result object, so returning it needs an explicit move.
  return std::move(*socket);
}

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sockets must be bound before the links are made, since each link is given the other
    // side's address.
    host_socket = loopback_socket();
    player_socket = loopback_socket();
    host_address = *os::local_address(host_socket);
    player_address = *os::local_address(player_socket);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // Each link gets a duplicate of its socket. The fixture keeps host_socket to send raw
    // datagrams and to read what the player sends, and player_socket to hand to the receive loop.
    host = std::make_shared<proto::Link>(std::move(*os::duplicate(host_socket)), player_address, key,
                                         proto::Role::Host);
    player = std::make_shared<proto::Link>(std::move(*os::duplicate(player_socket)), host_address, key,
                                           proto::Role::Player);
    (void)os::set_receive_timeout(host_socket, 20ms);
    // The window state is shared by the whole process and a test may change it, so every test
    // starts again from 1000 x 1000.
    window::shared().client_w = 1000;
    window::shared().client_h = 1000;
  }

  // Starts the receive loop on its own thread.
  void start(const os::Clock& clock, std::optional<Adaptive> rate = std::nullopt) {
    ReceiveInputs inputs;
    // The socket is moved away here, so a test can start the loop only once.
    inputs.socket = std::move(player_socket);
    inputs.link = player;
    inputs.width = 1280;
    inputs.height = 720;
    inputs.frame_rate = 60;
    inputs.rate_control = std::move(rate);
    inputs.stop = stop;
    inputs.extras = &extras;
    inputs.notify = [this](Notice notice) { notices.push_back(notice); };
    inputs.key_proven = [this] { ++proofs; };
    inputs.make_video = [decoded = decoded](std::uintptr_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::uint32_t, std::uint32_t) -> Result<std::unique_ptr<video::Video>> {
      return std::unique_ptr<video::Video>(std::make_unique<RecordingVideo>(decoded));
    };
    // The loop keeps references to the clock and to this fixture's extras, notices and proofs.
    // Each test therefore calls finish() before a clock of its own goes out of scope.
    result = std::async(std::launch::async, [inputs = std::move(inputs), &clock]() mutable {
      return receive_loop(std::move(inputs), clock);
    });
  }

  // Waits for the loop and returns its error text, or an empty string if it ended without error.
  // It can be called once per start, because get() empties the future.
  std::string finish() {
    if (result.wait_for(10s) != std::future_status::ready) {
      // A loop that is still running is told to stop, because get() below waits without a limit.
      stop->store(true);
      ADD_FAILURE() << "the receive loop did not end";
    }
    const Status ended = result.get();
    return ended ? "" : ended.error().message;
  }

  // One frame cut into shards; `keep` says which to send (data shards first, then parity).
  void send_frame(std::uint32_t frame, bool key_frame, std::size_t size, bool parity,
                  const std::function<bool(std::size_t)>& keep = nullptr) {
    const test::Frame shards = test::cut(frame, key_frame ? 1 : 0, unit_of(frame, size), proto::now_us());
    std::size_t index = 0;
    for (const auto& shard : shards.data) {
      if (!keep || keep(index)) (void)host->send(PacketKind::Video, shard);
      // The index also counts shards that were held back and runs on into the parity shards, so
      // `keep` sees a shard's position in the frame, not the number sent so far.
      ++index;
    }
    if (!parity) return;
    for (const auto& shard : shards.parity) {
      if (!keep || keep(index)) (void)host->send(PacketKind::Video, shard);
      ++index;
    }
  }

  // The frames that reached the decoder, by the contents of their units.
  void expect_decoded(const std::vector<std::pair<std::uint32_t, std::size_t>>& frames) {
    // Takes the mutex itself, so a caller must not already hold it.
    std::lock_guard lock(decoded->mutex);
    // The count is checked first because the loop below indexes units by the position in frames. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(decoded->units.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(frames[i].first);
      EXPECT_EQ(decoded->units[i], unit_of(frames[i].first, frames[i].second));
    }
  }

  // Kinds of the sealed packets that reached the host within `wait`.
  std::map<PacketKind, int> host_heard(std::chrono::milliseconds wait) {
    std::map<PacketKind, int> kinds;
    std::vector<std::uint8_t> buffer(2048);
    const auto until = std::chrono::steady_clock::now() + wait;
    // Blocks the caller for the whole of `wait`. The 20 ms receive time-out set in SetUp brings a
    // silent socket back here to check the deadline.
    while (std::chrono::steady_clock::now() < until) {
      const auto received = os::recv_from(host_socket, buffer);
      if (!received || received->outcome != os::Received::Outcome::Datagram) continue;
      // Datagrams that the host's link cannot open are left out of the count.
      if (const auto packet = host->open(std::span(buffer).first(received->size))) ++kinds[packet->kind];
    }
    return kinds;
  }

  test::EnvGuard drop_guard{"ZEPA_DROP", std::nullopt};
  os::UdpSocket host_socket, player_socket;
  os::Ipv4 host_address, player_address;
  proto::Key key{};
  std::shared_ptr<proto::Link> host, player;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  Extras extras;
  std::future<Status> result;
  std::shared_ptr<Decoded> decoded = std::make_shared<Decoded>();
  std::vector<Notice> notices;  // written by the receive thread; read after it ended
  std::atomic<int> proofs{0};
  os::SystemClock system_clock;
};

TEST_F(ReceiveTest, FramesArriveInOrderRepairedWhereParityAllows) {
  start(system_clock);
  std::vector<std::pair<std::uint32_t, std::size_t>> sent = {{1, 20000}};
  send_frame(1, true, 20000, true, [](std::size_t i) { return i != 3; });
  for (std::uint32_t frame = 2; frame <= 30; ++frame) {
    // One data shard lost in every other frame; parity rebuilds it.
    const std::size_t size = 4000 + frame * 100;
    // For even frames, frame % 4 is 2 or 0: frame 2 loses shard 2 and frame 4 loses shard 0. Odd
    // frames go out whole.
    send_frame(frame, false, size, true, [frame](std::size_t i) { return frame % 2 == 1 || i != frame % 4; });
    sent.emplace_back(frame, size);
    std::this_thread::sleep_for(1ms);
  }
  // Lets the loop finish the frames before the window changes size.
  std::this_thread::sleep_for(100ms);
  // The window grows: the decoder session is told once.
  window::shared().client_w = 2000;
  // The loop needs time to notice the new width before the Bye ends it; otherwise no resize would
  // be recorded.
  std::this_thread::sleep_for(150ms);
  (void)host->send(PacketKind::Bye, {});
  EXPECT_EQ(finish(), "the PC ended the session");
  // Must come before the lock below, as it locks the same non-recursive mutex.
  expect_decoded(sent);
  std::lock_guard lock(decoded->mutex);
  EXPECT_EQ(decoded->sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2000, 1000}}));
}

TEST_F(ReceiveTest, LossWithoutParityAsksForAKeyframeAndRecovers) {
  start(system_clock);
  send_frame(1, true, 3000, false);
  send_frame(2, false, 3000, false, [](std::size_t i) { return i != 1; });
  // Frames 3 and 4 arrive whole but follow the broken frame 2, so they must not reach the decoder.
  // Only the key frame 5 starts decoding again.
  send_frame(3, false, 3000, false);
  send_frame(4, false, 3000, false);
  const auto heard = host_heard(300ms);
  // count() on a map is 0 or 1, so this shows that a request was heard, not how many.
  EXPECT_EQ(heard.count(PacketKind::KeyframeRequest), 1u);
  EXPECT_EQ(heard.count(PacketKind::Bitrate), 0u);  // a fixed bitrate: no rate control
  send_frame(5, true, 3000, false);
  send_frame(6, false, 3000, false);
  std::this_thread::sleep_for(100ms);
  stop->store(true);
  EXPECT_EQ(finish(), "");
  expect_decoded({{1, 3000}, {5, 3000}, {6, 3000}});
}

TEST_F(ReceiveTest, ForgedAndReplayedDatagramsDoNotKeepADeadSessionAlive) {
  const SteppingClock clock(5ms);
  start(clock);
  // One authentic clipboard packet, then the same bytes again and again, and forged packets
  // from the host's own address.
  const std::vector<std::uint8_t> text = {1, 0, 0, 0, 'h', 'i'};
  std::vector<std::uint8_t> sealed(text.size() + proto::SEALED_OVERHEAD);
  // Sealed by hand with counter 7 rather than sent through the link, so that the very same bytes
  // can be sent repeatedly.
  ASSERT_TRUE(proto::seal(key, proto::Role::Host, PacketKind::Clipboard, 7, text, sealed));
  std::vector<std::uint8_t> forged = sealed;
  // One flipped bit is enough to make authentication fail.
  forged.back() ^= 1;
  std::atomic<bool> sending{true};
  std::thread flood([&] {
    while (sending) {
      (void)os::send_to(host_socket, sealed, player_address);
      (void)os::send_to(host_socket, forged, player_address);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The flood has to continue until the loop gives up by itself; stopping it earlier would test
  // plain silence.
  const std::string ended = finish();
  sending = false;
  // Joined before the ASSERT below, which may return from the test: destroying a thread that is
  // still joinable ends the process.
  flood.join();
  EXPECT_EQ(ended, "lost connection to the PC");
  std::lock_guard lock(extras.mutex);
  ASSERT_EQ(extras.seen.size(), 1u);
  EXPECT_EQ(extras.seen[0].first, PacketKind::Clipboard);
  EXPECT_EQ(extras.seen[0].second, text);
}

TEST_F(ReceiveTest, TheFirstAuthenticPacketProvesTheKeyOnceAndIsHandledItself) {
  start(system_clock);
  const proto::Key other{};
  std::vector<std::uint8_t> forged(6 + proto::SEALED_OVERHEAD);
  ASSERT_TRUE(proto::seal(other, proto::Role::Host, PacketKind::Clipboard, 1, std::vector<std::uint8_t>(6, 1), forged));
  (void)os::send_to(host_socket, forged, player_address);
  std::this_thread::sleep_for(150ms);
  // After the wait the loop has had time to read the forged packet, so a count of zero means it
  // was turned down, not that it was still on its way.
  EXPECT_EQ(proofs.load(), 0);
  // A host that ends the session at once: its Bye is both the proof and the end.
  (void)host->send(PacketKind::Clipboard, std::vector<std::uint8_t>{1, 0, 0, 0, 'h', 'i'});
  (void)host->send(PacketKind::Bye, {});
  EXPECT_EQ(finish(), "the PC ended the session");
  // The clipboard packet arrives first and raises the count; the Bye after it must not raise it
  // again. The clipboard packet must also still reach extras.
  EXPECT_EQ(proofs.load(), 1);
  std::lock_guard lock(extras.mutex);
  ASSERT_EQ(extras.seen.size(), 1u);
  EXPECT_EQ(extras.seen[0].first, PacketKind::Clipboard);
}

TEST_F(ReceiveTest, SilenceEndsTheLoopAfterPublishingWaitingTitles) {
  // With nothing arriving each pass waits for the receive time-out: a second per reading.
  const SteppingClock clock(1s);
  start(clock);
  EXPECT_EQ(finish(), "lost connection to the PC");
  // A lower bound, since the number of notices depends on how many clock readings a pass makes.
  EXPECT_GE(std::count(notices.begin(), notices.end(), Notice::Texts), 2);
  std::lock_guard lock(window::shared().title_mutex);
  EXPECT_EQ(window::shared().title, "ZEPA - waiting for video...");
}

TEST_F(ReceiveTest, StopFlagEndsTheLoopCleanly) {
  start(system_clock);
  // Set before the Bye is sent. An empty text shows that the flag ended the loop, as the Bye would
  // have given "the PC ended the session".
  stop->store(true);
  (void)host->send(PacketKind::Bye, {});
  EXPECT_EQ(finish(), "");
}

TEST_F(ReceiveTest, OutOfOrderPacketsStayAcceptedAndGatedKindsNeedTheirLength) {
  start(system_clock);
  // Lets the test pick the packet counters itself, to send them out of order or twice.
  auto send_sealed = [&](PacketKind kind, std::uint64_t counter, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> out(payload.size() + proto::SEALED_OVERHEAD);
    ASSERT_TRUE(proto::seal(key, proto::Role::Host, kind, counter, payload, out));
    (void)os::send_to(host_socket, out, player_address);
  };
  send_sealed(PacketKind::Rumble, 10, {0, 200, 100});
  send_sealed(PacketKind::Rumble, 8, {1, 1, 1});  // older counter, first arrival: accepted
  send_sealed(PacketKind::Rumble, 10, {0, 200, 100});  // replay
  send_sealed(PacketKind::Rumble, 11, {0, 1});  // 27 bytes: too short
  send_sealed(PacketKind::Cursor, 12, std::vector<std::uint8_t>(13, 0));
  send_sealed(PacketKind::Cursor, 13, std::vector<std::uint8_t>(12, 0));  // too short
  std::this_thread::sleep_for(200ms);
  stop->store(true);
  EXPECT_EQ(finish(), "");
  std::lock_guard lock(extras.mutex);
  // Left are Rumble 10, Rumble 8 and Cursor 12, in order of arrival and not of counter. For
  // Cursor, 13 bytes pass and 12 do not.
  ASSERT_EQ(extras.seen.size(), 3u);
  EXPECT_EQ(extras.seen[0].second, (std::vector<std::uint8_t>{0, 200, 100}));
  EXPECT_EQ(extras.seen[1].second, (std::vector<std::uint8_t>{1, 1, 1}));
  EXPECT_EQ(extras.seen[2].first, PacketKind::Cursor);
}

TEST_F(ReceiveTest, RateControlTellsTheHostItsRate) {
  start(system_clock, Adaptive(10, os::MonotonicClock::now()));
  // 700 ms covers the first message at 500 ms and ends well before the next one, so exactly one is
  // expected.
  auto heard = host_heard(700ms);
  stop->store(true);
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(heard[PacketKind::Bitrate], 1);  // the starting rate after 500 ms, then every 2 s
}

TEST_F(ReceiveTest, SimulatedLossDropsVideoInItsWindow) {
  // Drops 100 percent from second 0 to second 1000. It is set before start so that the environment
  // does not change while the receive thread runs.
  const test::EnvGuard drop("ZEPA_DROP", "100:0:1000");
  start(system_clock);
  // Parity shards are video packets too, so they are lost with the data and nothing can be
  // rebuilt. The Bye is of another kind and still gets through.
  send_frame(1, true, 3000, true);
  (void)host->send(PacketKind::Bye, {});
  EXPECT_EQ(finish(), "the PC ended the session");
  expect_decoded({});
}

}  // namespace
}  // namespace zepa::client
