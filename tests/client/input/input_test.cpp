/*
 * Checks how input events become packets: Batcher numbers events and packs the newest eight into a
 * batch, while input_loop drains an EventChannel and hands packets to a callback. The run_loop
 * helper fills and closes the channel before the loop starts, so the batching is the same on each
 * run. A batch payload is a count byte followed by 13-byte records, each holding a sequence
 * number, the event kind and two values, low byte first.
 */
#include "client/input/input.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zepa::client {
namespace {

struct Packet {
  proto::PacketKind kind;
  std::vector<std::uint8_t> payload;
};

// Runs the input thread over the events already queued, then returns what it sent.
std::vector<Packet> run_loop(const std::vector<proto::InputEvent>& events, bool view_only = false) {
  EventChannel channel;
  for (const proto::InputEvent& event : events) EXPECT_TRUE(channel.send(event));
  // Closing first lets input_loop run on this same thread: it still drains what was queued, then
  // returns instead of waiting for more.
  channel.close();
  std::vector<Packet> sent;
  input_loop([&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    sent.push_back({kind, {payload.begin(), payload.end()}});
  }, channel, view_only);
  return sent;
}

// The top byte is widened before its shift because an int shifted left by 24 could reach the sign
// bit; the lower three bytes fit in an int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         std::uint32_t{bytes[offset + 3]} << 24;
}

std::vector<std::uint32_t> sequences(const std::vector<std::uint8_t>& batch) {
  EXPECT_EQ(batch.size(), 1 + 13u * batch[0]);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < batch[0]; ++i) out.push_back(u32_at(batch, 1 + 13 * i));
  return out;
}

proto::InputEvent key(std::int32_t scan, bool down) { return {1, scan, down ? 1 : 0}; }

TEST(InputBatch, FirstKeyPressIsOneRecordInLittleEndian) {
  Batcher batcher;
  const proto::InputEvent press{1, 0x1E, 1};
  const auto batch = batcher.add(std::span(&press, 1));
  const std::vector<std::uint8_t> expected = {1, 1, 0, 0, 0, 1, 0x1E, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::vector(batch.begin(), batch.end()), expected);
}

TEST(InputBatch, NegativeValuesKeepTheirTwosComplementBytes) {
  Batcher batcher;
  const proto::InputEvent wheel{4, -120, 1};
  const auto batch = batcher.add(std::span(&wheel, 1));
  // As 32 bits, -120 is 0xFFFFFF88, so 0x88 goes out first.
  const std::vector<std::uint8_t> expected = {1, 1, 0, 0, 0, 4, 0x88, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  EXPECT_EQ(std::vector(batch.begin(), batch.end()), expected);
}

TEST(InputLoop, TenRapidEventsGiveOneToEightThenThreeToTen) {
  std::vector<proto::InputEvent> events;
  for (int i = 0; i < 10; ++i) events.push_back(key(30 + i, i % 2 == 0));
  const auto sent = run_loop(events);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, proto::PacketKind::Input);
  EXPECT_EQ(sequences(sent[0].payload), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Only events 9 and 10 are new here; 3 to 8 are repeated, so losing the first packet would lose
  // just events 1 and 2.
  EXPECT_EQ(sequences(sent[1].payload), (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
  // The newest record of the second batch is the tenth event.
  EXPECT_EQ(sent[1].payload[1 + 13 * 7 + 5], 39);
}

TEST(InputLoop, LoneEventAfterAPauseRepeatsTheSevenBefore) {
  Batcher batcher;
  std::vector<std::uint8_t> last;
  for (int i = 0; i < 12; ++i) {
    const proto::InputEvent event = key(i, true);
    const auto batch = batcher.add(std::span(&event, 1));
    last.assign(batch.begin(), batch.end());
  }
  EXPECT_EQ(sequences(last), (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(InputLoop, NextScreenLeavesFirstAndTakesNoNumber) {
  // The event of kind 100 sits between two keys but leaves as its own packet, ahead of the key
  // queued before it.
  const auto sent = run_loop({key(30, true), {100, 0, 0}, key(30, false)});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, proto::PacketKind::NextScreen);
  EXPECT_EQ(sent[0].payload, std::vector<std::uint8_t>{0});
  EXPECT_EQ(sent[1].kind, proto::PacketKind::Input);
  EXPECT_EQ(sequences(sent[1].payload), (std::vector<std::uint32_t>{1, 2}));
}

TEST(InputLoop, ViewOnlySendsNothing) {
  EXPECT_TRUE(run_loop({key(30, true), {100, 0, 0}, {2, 5, 5}, {3, 0, 1}}, true).empty());
}

TEST(EventChannel, ThreadEndsWhenTheSenderCloses) {
  EventChannel channel;
  std::size_t packets = 0;
  std::thread thread([&] {
    input_loop([&](proto::PacketKind, std::span<const std::uint8_t>) { ++packets; }, channel, false);
  });
  EXPECT_TRUE(channel.send(key(1, true)));
  channel.close();
  // packets is a plain integer written by the loop's thread, so it may be read only after this
  // join.
  thread.join();
  EXPECT_FALSE(channel.send(key(1, false)));
  EXPECT_EQ(packets, 1u);
}

}  // namespace
}  // namespace zepa::client
