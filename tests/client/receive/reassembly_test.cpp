#include "client/receive/reassembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "support/allocations.hpp"
#include "support/video_fakes.hpp"  // FakeClock
#include "support/video_shards.hpp"

namespace zepa::client {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::cut;
using test::Frame;
using test::header;
using test::put;
using namespace std::chrono_literals;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

// Records what reassembly hands over; the capture time carries the frame id in these tests.
class Sink final : public FrameSink {
 public:
  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture, bool) override {
    decoded.push_back(capture);
    units.emplace_back(unit.begin(), unit.end());
    if (fail_next) {
      fail_next = false;
      return fail("broken picture");
    }
    return 1u;
  }
  void request_keyframe() override { ++requests; }
  void frame_complete(std::uint64_t capture) override { completed.push_back(capture); }

  std::vector<std::uint64_t> decoded, completed;
  std::vector<Bytes> units;
  int requests = 0;
  bool fail_next = false;
};

class ReassemblyTest : public ::testing::Test {
 protected:
  bool give(const Bytes& payload) {
    const auto shard = proto::parse_shard(payload);
    EXPECT_TRUE(shard.has_value());
    return shard && reassembly.accept(*shard);
  }
  void give_all(const Frame& frame) {
    for (const Bytes& shard : frame.data) give(shard);
  }
  // A whole frame of one shard; keyframes carry the key flag.
  void frame(std::uint32_t id, bool key) {
    give_all(cut(id, key ? proto::SHARD_KEYFRAME : 0, pattern(100, static_cast<std::uint8_t>(id)), id));
  }
  // A frame of two shards of which only the first arrives.
  void incomplete(std::uint32_t id) { give(cut(id, 0, pattern(2000, 1), id).data[0]); }

  test::FakeClock clock;
  Sink sink;
  Reassembly reassembly{sink, clock};
};

TEST(ParseShard, ChecksLayoutAndBounds) {
  const Bytes data = header(7, 2, 3, proto::SHARD_HEVC, 99);
  Bytes one = data;
  one.push_back(0xAB);
  Bytes full = data;
  full.resize(proto::SHARD_HEADER_SIZE + proto::SHARD_DATA_SIZE, 1);
  Bytes parity = header(7, 1, 3, proto::SHARD_PARITY, 99);
  put(parity, 3000, 4);
  put(parity, 2, 2);
  parity.resize(proto::PARITY_HEADER_SIZE + proto::SHARD_DATA_SIZE, 5);
  auto with = [](Bytes b, std::size_t at, std::uint8_t value) { b[at] = value; return b; };
  Bytes longer = full;
  longer.push_back(0);

  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
  } cases[] = {
      {"header only", data, false},
      {"one data byte", one, true},
      {"1200 data bytes", full, true},
      {"1201 data bytes", longer, false},
      {"index equals count", with(one, 4, 3), false},
      {"zero count", with(with(one, 6, 0), 4, 0), false},
      {"parity", parity, true},
      {"parity one byte short", Bytes(parity.begin(), parity.end() - 1), false},
      {"parity below 48 bytes", Bytes(parity.begin(), parity.begin() + 22), false},
      {"parity with no groups", with(parity, 21, 0), false},
      {"parity groups above count", with(parity, 21, 4), false},
      {"parity index not below groups", with(parity, 4, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proto::parse_shard(c.payload).has_value(), c.ok);
  }
  const auto shard = proto::parse_shard(one);
  ASSERT_TRUE(shard);
  EXPECT_EQ(shard->frame_id, 7u);
  EXPECT_EQ(shard->index, 2);
  EXPECT_EQ(shard->count, 3);
  EXPECT_EQ(shard->capture_us, 99u);
  EXPECT_EQ(shard->bytes.size(), 1u);
  const auto p = proto::parse_shard(parity);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->parity());
  EXPECT_EQ(p->frame_length, 3000u);
  EXPECT_EQ(p->groups, 2);
  EXPECT_EQ(p->bytes.size(), proto::SHARD_DATA_SIZE);
}

// Which shards of a keyframe arrive, in which order, and what comes out of it.
TEST_F(ReassemblyTest, RebuildsFramesFromWhatArrives) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint8_t flags;
    std::vector<int> data_lost;  // data shard indexes that never arrive
    bool parity_first;
    bool delivered;
    std::uint64_t repaired;
  } cases[] = {
      {"single byte", 1, proto::SHARD_KEYFRAME, {}, false, true, 0},
      {"exactly one shard", 1200, proto::SHARD_KEYFRAME, {}, false, true, 0},
      {"short last shard arrives", 1201, proto::SHARD_KEYFRAME, {}, false, true, 0},
      {"short last shard rebuilt", 1201, proto::SHARD_KEYFRAME, {1}, false, true, 1},
      {"full first shard rebuilt", 1201, proto::SHARD_KEYFRAME, {0}, false, true, 1},
      // With parity in hand, each group's last member is rebuilt before it arrives.
      {"parity first, then the rest", 20000, proto::SHARD_KEYFRAME, {3}, true, true, 5},
      {"two groups each missing one", 20000, proto::SHARD_KEYFRAME, {0, 16}, false, true, 2},
      {"one group missing two", 20000, proto::SHARD_KEYFRAME, {0, 5}, false, false, 0},
      {"HEVC keyframe, one lost in each of two groups", 20000, proto::SHARD_KEYFRAME | proto::SHARD_HEVC, {2, 16}, false, true, 2},
  };
  std::uint32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    sink.decoded.clear();
    sink.units.clear();
    const Bytes unit = pattern(c.size, static_cast<std::uint8_t>(id));
    const Frame frame = cut(id, c.flags, unit, id);
    const auto repaired_before = reassembly.repaired_total();
    if (c.parity_first) for (const Bytes& p : frame.parity) give(p);
    for (std::size_t i = 0; i < frame.data.size(); ++i) {
      if (std::find(c.data_lost.begin(), c.data_lost.end(), static_cast<int>(i)) == c.data_lost.end()) {
        give(frame.data[i]);
      }
    }
    if (!c.parity_first) for (const Bytes& p : frame.parity) give(p);
    EXPECT_EQ(reassembly.repaired_total() - repaired_before, c.repaired);
    if (c.delivered) {
      ASSERT_EQ(sink.units.size(), 1u);
      EXPECT_EQ(sink.units[0], unit);
    } else {
      EXPECT_TRUE(sink.units.empty());
    }
  }
}

// The group count of the latest parity shard applies to those stored before it, also to one
// whose group was already whole under the old count.
TEST_F(ReassemblyTest, LaterGroupCountRegroupsStoredParity) {
  const Bytes unit = pattern(5 * proto::SHARD_DATA_SIZE, 6);
  const Frame frame = cut(1, proto::SHARD_KEYFRAME, unit, 1);
  auto parity = [&](std::uint16_t index, std::uint16_t groups, std::vector<int> members) {
    Bytes shard = header(1, index, 5, proto::SHARD_KEYFRAME | proto::SHARD_PARITY, 1);
    put(shard, unit.size(), 4);
    put(shard, groups, 2);
    Bytes bytes(proto::SHARD_DATA_SIZE, 0);
    for (int m : members) {
      for (std::size_t b = 0; b < proto::SHARD_DATA_SIZE; ++b) bytes[b] ^= frame.data[m][proto::SHARD_HEADER_SIZE + b];
    }
    shard.insert(shard.end(), bytes.begin(), bytes.end());
    return shard;
  };
  give(frame.data[0]);
  give(frame.data[4]);
  give(parity(0, 4, {0, 2, 4}));  // members 0 and 4 under 4 groups: nothing to rebuild
  EXPECT_EQ(reassembly.repaired_total(), 0u);
  give(parity(1, 2, {1, 3}));  // under 2 groups parity 0 covers 0, 2, 4: 2 is rebuilt
  EXPECT_EQ(reassembly.repaired_total(), 1u);
  give(frame.data[1]);  // and parity 1 rebuilds 3
  EXPECT_EQ(reassembly.repaired_total(), 2u);
  ASSERT_EQ(sink.units.size(), 1u);
  EXPECT_EQ(sink.units[0], unit);
}

TEST_F(ReassemblyTest, ShortLastShardNeedsAPlausibleFrameLength) {
  const Bytes unit = pattern(1201, 3);
  std::uint32_t id = 0;
  for (std::uint32_t length : {1201u, 1200u, 2401u}) {
    SCOPED_TRACE(length);
    ++id;
    Frame frame = cut(id, proto::SHARD_KEYFRAME, unit, id);
    // Rewrite the access-unit length the parity shard claims.
    for (int i = 0; i < 4; ++i) frame.parity[0][17 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    sink.units.clear();
    give(frame.data[0]);
    give(frame.parity[0]);
    if (length == 1201) {
      ASSERT_EQ(sink.units.size(), 1u);
      EXPECT_EQ(sink.units[0], unit);
    } else {
      EXPECT_TRUE(sink.units.empty());
    }
  }
}

TEST_F(ReassemblyTest, IgnoresDuplicatesMismatchesAndStaleFrames) {
  const Bytes unit = pattern(3000, 9);
  const Frame frame = cut(10, proto::SHARD_KEYFRAME, unit, 10);
  give(frame.data[0]);
  give(frame.data[0]);  // duplicate data shard
  give(frame.parity[0]);
  give(frame.parity[0]);  // duplicate parity index
  // A shard claiming another shard count for the same frame.
  Bytes other = frame.data[1];
  other[6] = 5;
  give(other);
  EXPECT_TRUE(sink.units.empty());
  give(frame.data[1]);
  ASSERT_EQ(sink.units.size(), 1u);  // the last shard came back by parity
  EXPECT_EQ(sink.units[0], unit);
  EXPECT_EQ(reassembly.repaired_total(), 1u);

  // After frame 10: shards of 10 and below are stale, even for a frame never completed.
  EXPECT_FALSE(give(frame.data[2]));
  EXPECT_FALSE(give(cut(9, proto::SHARD_KEYFRAME, unit, 9).data[0]));
  EXPECT_TRUE(give(cut(11, 0, unit, 11).data[0]));
  EXPECT_EQ(sink.decoded.size(), 1u);
}

TEST_F(ReassemblyTest, WaitsForAKeyframeAndThrottlesRequests) {
  frame(1, false);
  EXPECT_EQ(sink.requests, 1);  // the first request goes out at once
  clock.advance(100ms);
  frame(2, false);
  EXPECT_EQ(sink.requests, 1);
  clock.advance(51ms);
  frame(3, false);
  EXPECT_EQ(sink.requests, 2);
  EXPECT_TRUE(sink.decoded.empty());
  frame(4, true);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(reassembly.pending(), 0u);  // older complete frames went with it, not counted
  EXPECT_EQ(reassembly.lost_total(), 1u);  // frames 1-3 made three records once
  frame(5, false);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(reassembly.codec(), "H.264");
}

TEST_F(ReassemblyTest, ThreeRecordsWithoutCandidateGiveUpAllButTheNewest) {
  frame(10, true);
  incomplete(11);
  frame(12, false);
  EXPECT_EQ(sink.requests, 0);
  EXPECT_EQ(reassembly.lost_total(), 0u);
  frame(13, false);
  EXPECT_EQ(reassembly.lost_total(), 1u);
  EXPECT_EQ(reassembly.lost_for_rate(), 1u);
  EXPECT_EQ(sink.requests, 1);
  EXPECT_EQ(reassembly.pending(), 1u);  // 13 stays until a later keyframe
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{10}));
  frame(14, true);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{10, 14}));
  EXPECT_EQ(reassembly.pending(), 0u);
}

TEST_F(ReassemblyTest, LateFrameDeliversItsFollowersInOrder) {
  frame(10, true);
  const Frame late = cut(11, 0, pattern(1300, 4), 11);
  give(late.data[0]);
  frame(12, false);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{10}));
  give(late.parity[0]);  // rebuilds the missing shard of 11
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{10, 11, 12}));
  EXPECT_EQ(sink.completed, (std::vector<std::uint64_t>{10, 12, 11}));
}

TEST_F(ReassemblyTest, DecodeErrorSendsThePlayerBackToAKeyframe) {
  frame(1, true);
  sink.fail_next = true;
  clock.advance(200ms);
  frame(2, false);
  EXPECT_TRUE(reassembly.waiting_for_keyframe());
  EXPECT_EQ(sink.requests, 1);
  frame(3, false);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{1, 2}));
  frame(4, true);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{1, 2, 4}));
}

TEST_F(ReassemblyTest, PendingFramesAreBoundedByCountAndAge) {
  frame(1, true);
  for (std::uint32_t id = 2; id < 2 + Reassembly::MAX_PENDING; ++id) incomplete(id);
  EXPECT_EQ(reassembly.pending(), Reassembly::MAX_PENDING);
  EXPECT_EQ(reassembly.lost_total(), 0u);
  EXPECT_EQ(sink.requests, 0);
  incomplete(100);
  EXPECT_EQ(reassembly.pending(), Reassembly::MAX_PENDING);
  EXPECT_EQ(reassembly.lost_total(), 1u);
  EXPECT_EQ(sink.requests, 1);
  EXPECT_TRUE(reassembly.waiting_for_keyframe());
  incomplete(101);  // a second loss within 150 ms sends no second request
  EXPECT_EQ(reassembly.lost_for_rate(), 2u);
  EXPECT_EQ(sink.requests, 1);

  // Records over a second old go when the next frame starts, however few there are.
  clock.advance(1001ms);
  incomplete(200);
  EXPECT_EQ(reassembly.pending(), 1u);
  EXPECT_EQ(reassembly.lost_total(), 2u + Reassembly::MAX_PENDING);
  EXPECT_EQ(sink.requests, 2);
  frame(201, true);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{1, 201}));
}

// A header may claim 65,535 shards; what is kept follows what came. Each hostile frame also
// sends its parity shard, which could claim as many groups.
TEST_F(ReassemblyTest, MemoryFollowsWhatArrivedNotTheClaimedCount) {
  const std::size_t before = test::bytes_allocated_on_this_thread();
  for (std::uint32_t id = 1; id <= Reassembly::MAX_PENDING; ++id) {
    Bytes data = header(id, 65534, 65535, 0, id);
    data.push_back(1);
    give(data);
    Bytes parity = header(id, 7, 65535, proto::SHARD_PARITY, id);
    put(parity, 1, 4);
    put(parity, 65535, 2);
    parity.resize(proto::PARITY_SHARD_SIZE, 3);
    give(parity);
  }
  EXPECT_EQ(reassembly.pending(), Reassembly::MAX_PENDING);
  EXPECT_LE(reassembly.pending_bytes(), Reassembly::MAX_PENDING * 2 * 4 * proto::SHARD_DATA_SIZE);
  // One bit per claimed shard is all the header buys besides.
  EXPECT_LT(test::bytes_allocated_on_this_thread() - before, std::size_t{2} << 20);
}

TEST_F(ReassemblyTest, PendingBytesAreBoundedOldestFirst) {
  constexpr std::size_t SHARDS = 3000;  // 3.6 MB a frame: 18 of them pass the bound
  const Bytes unit = pattern(SHARDS * proto::SHARD_DATA_SIZE, 9);
  std::size_t most = 0;
  for (std::uint32_t id = 1; id <= 20; ++id) {
    const Frame whole = cut(id, 0, unit, id);
    for (std::size_t i = 0; i + 1 < whole.data.size(); ++i) {
      give(whole.data[i]);
      most = std::max(most, reassembly.pending_bytes());
    }
  }
  EXPECT_LE(most, Reassembly::MAX_PENDING_BYTES);
  EXPECT_GT(reassembly.lost_total(), 0u);
  EXPECT_LT(reassembly.pending(), 20u);
  // The newest frames were kept: the last one still completes and, as a keyframe, is shown.
  const Frame key = cut(21, proto::SHARD_KEYFRAME, unit, 21);
  give_all(key);
  EXPECT_EQ(sink.decoded, (std::vector<std::uint64_t>{21}));
  EXPECT_EQ(sink.units.back(), unit);
  EXPECT_EQ(reassembly.pending_bytes(), 0u);
}

}  // namespace
}  // namespace zepa::client
