// The video thread of the native build streaming through a Fanout to a player's link over
// loopback: every frame opened, reassembled and checked by the stand-in decoder.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "host/video/shards.hpp"
#include "sim/sim_unit.hpp"
#include "host/stream/stream.hpp"
#include "proto/link.hpp"
#include "proto/socket.hpp"
#include "support/temp_dir.hpp"

namespace zepa::host::stream {
namespace {

using namespace std::chrono_literals;

const proto::Key KEY = {9, 8, 7, 6, 5, 4, 3, 2, 1};

// A frame being rebuilt: data shards are appended to unit, and parity counts the parity shards
// seen after it was completed.
struct Received {
  std::uint32_t id;
  std::uint8_t flags;
  std::vector<std::uint8_t> unit;
  std::size_t parity = 0;
};

TEST(StreamLoopback, FramesArriveWholeAndInOrder) {
  test::EnvGuard screens("ZEPA_SIM_SCREENS", "640x360@0,0");
  test::EnvGuard fec("ZEPA_FEC", "1");
  os::UdpSocket host_socket = *proto::make_socket(0);
  os::UdpSocket player_socket = *proto::make_socket(0);
  ASSERT_TRUE(os::set_receive_timeout(player_socket, 2000ms));
  const auto player_address = os::with_port(os::LOOPBACK, os::local_address(player_socket)->port);
  const auto host_address = os::with_port(os::LOOPBACK, os::local_address(host_socket)->port);
  auto fanout = std::make_shared<Fanout>();
  // The link gets a duplicate handle, and the player's link below uses the same key with the
  // opposite role.
  fanout->add(std::make_shared<proto::Link>(*os::duplicate(host_socket), player_address, KEY, proto::Role::Host));
  const proto::Link player(*os::duplicate(player_socket), host_address, KEY, proto::Role::Player);

  auto shared = std::make_shared<Shared>(ShareTarget{});
  // The sender runs on its own thread while this one receives; it is stopped and joined before the
  // shared results are checked.
  std::thread video([&] { run(fanout, shared, {320, 180, 60, 2000, false, false}); });

  std::vector<Received> frames;
  std::map<std::uint32_t, Received> partial;
  // Larger than any UDP datagram, so no packet is cut short.
  std::vector<std::uint8_t> buffer(70000);
  while (frames.size() < 8) {
    const auto got = os::recv_from(player_socket, buffer);
    ASSERT_TRUE(got && got->outcome == os::Received::Outcome::Datagram);
    const auto opened = player.open(std::span(buffer).first(got->size));
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->kind, proto::PacketKind::Video);
    const auto& s = opened->payload;
    // Header numbers are little-endian: bytes 1, 0, 0, 0 give id 1. The top byte is widened first,
    // since shifting it as an int could reach the sign bit.
    const std::uint32_t id = s[0] | s[1] << 8 | s[2] << 16 | std::uint32_t{s[3]} << 24;
    const std::size_t index = s[4] | s[5] << 8, count = s[6] | s[7] << 8;
    Received& frame = partial[id];
    frame.id = id;
    if (s[8] & proto::SHARD_PARITY) {
      // Parity follows the last data shard of its frame.
      ++frames.back().parity;
      continue;
    }
    frame.flags = s[8];
    // Shards are appended as they arrive without sorting by index, so the unit is right only if
    // they come in order.
    frame.unit.insert(frame.unit.end(), s.begin() + proto::SHARD_HEADER_SIZE, s.end());
    // Indexes start at 0, so with a count of 3 the shard with index 2 completes the frame.
    if (index + 1 == count) {
      frames.push_back(std::move(frame));
      partial.erase(id);
    }
  }
  shared->stop.store(true);
  video.join();

  sim::ReferenceChain chain;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // Ids start at 1 and have no gaps, so the frame at position 0 has id 1.
    EXPECT_EQ(frames[i].id, i + 1);
    const auto info = sim::check_unit(frames[i].unit, false);
    ASSERT_TRUE(info) << info.error().message;
    // The chain keeps state between calls, so units must be given to it in stream order.
    EXPECT_TRUE(chain.accept(*info));
    // The last frame's parity may still be on its way.
    if (i + 1 < frames.size()) {
      // The shard count is the unit size divided by 1200, rounded up: 2401 bytes give (2401 +
      // 1199) / 1200 = 3 data shards.
      EXPECT_EQ(parity_groups((frames[i].unit.size() + 1199) / 1200, info->keyframe), frames[i].parity);
    }
  }
  // Equality means the keyframe bit is set and no other flag is.
  EXPECT_EQ(frames[0].flags, proto::SHARD_KEYFRAME);
  EXPECT_TRUE(has_parameter_sets(std::span(frames[0].unit).first(96), false));
  EXPECT_GT(shared->frames.load(), 7u);
}

}  // namespace
}  // namespace zepa::host::stream
