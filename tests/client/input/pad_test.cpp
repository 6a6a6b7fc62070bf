/*
 * Drives PadPoller with a hand-stepped clock and a scripted pad source, so hold times and send
 * intervals are checked without waiting. A test sets a slot's reading, run calls pass while
 * stepping the clock, and the packets handed to the callback collect in sent. A pass that returns
 * true means the quit combination was held long enough. The rumble and script parser tests need no
 * poller, and the pad_loop test uses the system clock and a real thread.
 */
#include "client/input/pad.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

class StepClock final : public os::Clock {
 public:
  os::MonotonicClock::time_point now() const override { return now_; }
  void advance(std::chrono::microseconds step) { now_ += step; }

 private:
  // Starting well past the epoch leaves room to subtract intervals from now without going below
  // zero.
  os::MonotonicClock::time_point now_ = os::MonotonicClock::time_point(std::chrono::hours(1000));
};

struct Packet {
  proto::PacketKind kind;
  std::vector<std::uint8_t> payload;
};

class PadTest : public ::testing::Test {
 protected:
  PadPoller make(PadOptions options = {}) {
    return PadPoller(source, [this](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
      sent.push_back({kind, {payload.begin(), payload.end()}});
    }, options, clock.now());
  }
  // Passes every 2 ms for `duration`; the time at which the quit combination fired, if it did.
  std::optional<std::chrono::milliseconds> run(PadPoller& poller, std::chrono::milliseconds duration) {
    const auto start = clock.now();
    // The end is inclusive: a 1000 ms run makes 501 passes, at 0, 2 and so on up to 1000, and
    // leaves the clock at 1002.
    while (clock.now() - start <= duration) {
      if (poller.pass(clock.now()))
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
      clock.advance(2ms);
    }
    return std::nullopt;
  }
  std::vector<Packet> of_kind(proto::PacketKind kind) const {
    std::vector<Packet> out;
    for (const Packet& p : sent)
      if (p.kind == kind) out.push_back(p);
    return out;
  }

  // Must stay above source, which is built from it: members are initialised in the order they are
  // declared.
  StepClock clock;
  ScriptedPadSource source{clock};
  std::vector<Packet> sent;
};

TEST_F(PadTest, QuitCombinationFiresOnlyOnPadZeroAfterTheHoldTime) {
  // A mask and hold of 0 act as 0x0330 and 1000 ms, as the row with pads disabled shows. In the
  // swap row the pad reports 0x1000, which fires a mask of 0x2000, so the combination is matched
  // after the swap.
  const struct {
    const char* name;
    std::uint32_t slot;
    std::uint16_t buttons;
    PadOptions options;
    std::optional<std::chrono::milliseconds> fired;
  } cases[] = {
      {"pad 0 default combination", 0, 0x0330, {}, 1000ms},
      {"pad 0 with extra buttons", 0, 0x0331, {}, 1000ms},
      {"pad 1", 1, 0x0330, {}, std::nullopt},
      {"one button short", 0, 0x0310, {}, std::nullopt},
      {"pads disabled still quit", 0, 0x0330, {false, 0, 0, false, false}, 1000ms},
      {"own mask and hold", 0, 0x0010, {true, 0x0010, 300, false, false}, 300ms},
      {"swapped A counts as B", 0, 0x1000, {true, 0x2000, 100, true, false}, 100ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source outlives each row's poller, so the slots the rows use are emptied first;
    // otherwise the pad 1 row would still see pad 0 holding the combination.
    source.set(0, std::nullopt);
    source.set(1, std::nullopt);
    source.set(c.slot, PadReading{1, c.buttons});
    PadPoller poller = make(c.options);
    EXPECT_EQ(run(poller, 1500ms), c.fired);
  }
}

TEST_F(PadTest, ReleasingAButtonRestartsTheHold) {
  PadPoller poller = make();
  source.set(0, PadReading{1, 0x0330});
  EXPECT_FALSE(run(poller, 900ms));
  source.set(0, PadReading{2, 0x0320});
  // 0x0320 lacks the 0x0010 button. Without a restart here, the next 900 ms would bring the total
  // past 1000 and fire.
  EXPECT_FALSE(run(poller, 10ms));
  source.set(0, PadReading{3, 0x0330});
  EXPECT_FALSE(run(poller, 900ms));
  EXPECT_TRUE(run(poller, 200ms));
}

TEST_F(PadTest, SwapsExchangeTheButtonsSent) {
  PadPoller poller = make({true, 0, 0, true, true});
  source.set(2, PadReading{1, 0x1000 | 0x8000 | 0x0001});
  ASSERT_FALSE(poller.pass(clock.now()));
  const auto pads = of_kind(proto::PacketKind::Pad);
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].payload[0], 2);
  // Bytes 2 and 3 carry the buttons, low byte first. 0x1000 became 0x2000 and 0x8000 became
  // 0x4000, while 0x0001 belongs to neither swap.
  EXPECT_EQ(pads[0].payload[2] | pads[0].payload[3] << 8, 0x2000 | 0x4000 | 0x0001);
}

TEST_F(PadTest, StatesAreSentWholeOnChangeAndAboutEvery100ms) {
  PadPoller poller = make();
  source.set(1, PadReading{7, 0x0001, 10, 250, -32768, 1, 32767, -2});
  run(poller, 1000ms);
  const auto pads = of_kind(proto::PacketKind::Pad);
  EXPECT_EQ(pads.size(), 11u);  // at once, then every 100 ms
  // Slot, connected flag, buttons, two single bytes, then four signed 16-bit values, low byte
  // first: -32768 is 00 80 and -2 is FE FF. The reading's own packet number, 7, is not sent.
  const std::vector<std::uint8_t> expected = {1, 1, 0x01, 0x00, 10, 250, 0x00, 0x80, 0x01, 0x00,
                                              0xFF, 0x7F, 0xFE, 0xFF};
  EXPECT_EQ(pads.front().payload, expected);
  // A new packet number alone is a change.
  sent.clear();
  source.set(1, PadReading{8, 0x0001, 10, 250, -32768, 1, 32767, -2});
  // The last repeat went out at 1000 ms and the clock now stands at 1002, so this packet cannot be
  // the periodic one.
  poller.pass(clock.now());
  EXPECT_EQ(of_kind(proto::PacketKind::Pad).size(), 1u);
}

TEST_F(PadTest, UnplugSendsOneEmptyStateAndReplugSendsAtOnce) {
  PadPoller poller = make();
  source.set(3, PadReading{1, 0x0010, 5});
  run(poller, 50ms);
  sent.clear();
  source.set(3, std::nullopt);
  const auto reads_before = source.reads()[3];
  // A connected pad would be sent about 25 times in this span, so a single packet shows that the
  // empty state is not repeated.
  run(poller, 2500ms);
  const auto pads = of_kind(proto::PacketKind::Pad);
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].payload, (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A disconnected slot is polled about once a second.
  EXPECT_LE(source.reads()[3] - reads_before, 4u);
  sent.clear();
  source.set(3, PadReading{1, 0x0010, 5});
  // The empty slot is read only about once a second, so the new pad may go unseen for most of this
  // run.
  run(poller, 1000ms);
  ASSERT_FALSE(of_kind(proto::PacketKind::Pad).empty());
  EXPECT_EQ(of_kind(proto::PacketKind::Pad)[0].payload[1], 1);
}

TEST_F(PadTest, DisabledPadsSendOnlyPingsEvery250ms) {
  PadPoller poller = make({false, 0, 0, false, false});
  source.set(0, PadReading{1, 0x0001});
  run(poller, 1000ms);
  EXPECT_TRUE(of_kind(proto::PacketKind::Pad).empty());
  const auto pings = of_kind(proto::PacketKind::Ping);
  EXPECT_EQ(pings.size(), 5u);  // at 0, 250, 500, 750 and 1000 ms
  for (const auto& ping : pings) EXPECT_EQ(ping.payload.size(), 8u);
  // Catches any other kind of packet that the connected pad in slot 0 might cause.
  EXPECT_EQ(sent.size(), pings.size());
}

TEST_F(PadTest, RumbleReachesThePadsAndStopsAtTheEnd) {
  const std::vector<std::uint8_t> good = {2, 255, 1}, slot_seven = {7, 9, 9}, short_one = {1, 2};
  apply_rumble(good, source);
  apply_rumble(slot_seven, source);
  apply_rumble(short_one, source);
  stop_rumble(source);
  using M = ScriptedPadSource::Motors;
  // A motor byte is multiplied by 257, so 255 becomes 65535 and 1 becomes 257. Slot 7 and the
  // two-byte payload leave no entry, and stop_rumble adds a zero entry for each of the four slots.
  EXPECT_EQ(source.motors(), (std::vector<M>{{2, 65535, 257}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
}

TEST(PadLoop, EndsOnStopOrClosesTheWindowOnQuit) {
  const os::SystemClock clock;
  std::atomic<bool> stop{false};
  int closes = 0;
  const SendPacket ignore = [](proto::PacketKind, std::span<const std::uint8_t>) {};
  {
    // The single step puts the quit buttons on pad 0 at 0 ms. With a 20 ms hold, pad_loop returns
    // by itself while stop is still false.
    ScriptedPadSource source(clock, *parse_pad_script("0,0,0x0330"));
    pad_loop(ignore, stop, [&] { ++closes; }, {true, 0, 20, false, false}, source, clock);
    EXPECT_EQ(closes, 1);
  }
  ScriptedPadSource idle(clock);
  // This source has no script, so the quit combination cannot occur and stop is what ends the
  // loop; closes must stay at 1.
  std::thread thread([&] { pad_loop(ignore, stop, [&] { ++closes; }, {}, idle, clock); });
  std::this_thread::sleep_for(10ms);
  stop = true;
  thread.join();
  EXPECT_EQ(closes, 1);
}

TEST(PadScript, ParsesStepsAndRejectsBadOnes) {
  const auto steps = parse_pad_script("0,0,0x0330;1500,2,off;2000,1,16");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].reading->buttons, 0x0330);
  EXPECT_EQ((*steps)[1].at_ms, 1500u);
  EXPECT_FALSE((*steps)[1].reading);
  EXPECT_EQ((*steps)[2].reading->buttons, 16);
  // In turn: a slot above 3, a missing field, a time that is no number, a hex prefix without
  // digits, a value over 16 bits and a negative one.
  for (const char* bad : {"0,4,1", "0,0", "x,0,1", "0,0,0x", "0,0,0x10000", "0,0,-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_pad_script(bad));
  }
}

}  // namespace
}  // namespace zepa::client
