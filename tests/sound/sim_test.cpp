// The native stand-ins: the output queue on the simulated playback clock, and the scripted
// capture source.
#include <gtest/gtest.h>

#include "sound/sim.hpp"
#include "sound/sound.hpp"
#include "support/video_fakes.hpp"
#include "support/temp_dir.hpp"

namespace zepa::sound {
namespace {

// Puts the simulated devices on the fixture's own clock and empties the record of writes, so that
// a test sees just what it played itself.
class SimSound : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::set_clock(&clock_);
    sim::clear_writes();
  }
  // clock_ dies with the fixture, so the simulation must let go of its address first.
  void TearDown() override { sim::set_clock(nullptr); }
  test::FakeClock clock_;
};

// A frame is 4 bytes: two channels of 16 bits.
std::vector<std::uint8_t> frames(std::size_t n) { return std::vector<std::uint8_t>(4 * n, 1); }

// The 60 ms limit is 2880 frames at 48 kHz and applies to what is queued before the packet joins.
// A dropped packet, or one without a whole frame, leaves no record, so six calls produce four
// writes and writes[2] belongs to the fourth call.
TEST_F(SimSound, OutputDropsAbove60msAndPadsSilenceAfterAnUnderrun) {
  auto out = AudioOut::open(48000);
  ASSERT_TRUE(out);
  out->play(frames(2400));  // 480 silence + 2400 = 2880 queued (60 ms)
  out->play(frames(100));   // still queued: not more than 60 ms
  out->play(frames(100));   // 2980 queued: dropped
  clock_.advance(std::chrono::milliseconds(100));  // drained
  out->play(frames(480));
  out->play(std::vector<std::uint8_t>(7, 0));  // one whole frame
  out->play(std::vector<std::uint8_t>(3, 0));  // nothing
  const auto writes = sim::writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].device, "Speakers (ZEPA Sim Audio)");
  EXPECT_EQ(writes[0].silence, 480u);
  EXPECT_EQ(writes[0].frames, 2400u);
  EXPECT_EQ(writes[1].silence, 0u);
  EXPECT_EQ(writes[1].frames, 100u);
  EXPECT_EQ(writes[2].silence, 480u);
  EXPECT_EQ(writes[2].frames, 480u);
  EXPECT_EQ(writes[3].silence, 0u);
  EXPECT_EQ(writes[3].frames, 1u);
}

TEST_F(SimSound, PacketThatDoesNotFitIsDroppedWhole) {
  auto out = AudioOut::open(48000);
  ASSERT_TRUE(out);
  out->play(frames(4321));  // 480 + 4321 > 4800 frames of buffer
  // 480 frames of silence plus 4320 fill the 4800 exactly, which still counts as fitting.
  out->play(frames(4320));
  const auto writes = sim::writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].frames, 4320u);
}

TEST_F(SimSound, RecordKeepsOnlyTheLatestWrites) {
  auto out = AudioOut::open(48000);
  ASSERT_TRUE(out);
  const std::size_t total = sim::RECORDED_WRITES + 10;
  for (std::size_t i = 0; i < total; ++i) {
    out->play(frames(1 + i % 1000));
    clock_.advance(std::chrono::milliseconds(100));  // drained before the next
  }
  const auto writes = sim::writes();
  ASSERT_EQ(writes.size(), sim::RECORDED_WRITES);
  // The ten oldest writes are gone, so the first one left is i = 10 with 1 + 10 = 11 frames.
  EXPECT_EQ(writes.front().frames, 11u);
  EXPECT_EQ(writes.back().frames, 1 + (total - 1) % 1000);
}

TEST_F(SimSound, FindsOutputsByNameAndOpensThem) {
  test::EnvGuard outputs("ZEPA_SIM_OUTPUTS", "Speakers;CABLE Input (VB-Audio Virtual Cable)");
  const auto cable = find_output("cable");
  ASSERT_TRUE(cable);
  EXPECT_EQ(cable->name, "CABLE Input (VB-Audio Virtual Cable)");
  auto out = AudioOut::open(44100, &*cable);
  ASSERT_TRUE(out);
  out->play(frames(10));
  ASSERT_EQ(sim::writes().size(), 1u);
  EXPECT_EQ(sim::writes()[0].device, cable->name);
  EXPECT_EQ(sim::writes()[0].silence, 441u);
  const Output gone{"sim:9", "Gone"};
  EXPECT_FALSE(AudioOut::open(44100, &gone));
}

TEST_F(SimSound, ScriptedCaptureFollowsTheClockAndLosesTheDevice) {
  // 441 frames at 44100 Hz make one buffer every 10 ms; the second is silent and the device is
  // lost after the third.
  test::EnvGuard script("ZEPA_SIM_SOUND", "rate=44100 channels=6 bits=16 frames=441 silent=2 lose=3");
  std::string name;
  auto capture = open_capture(Source::Loopback, [&](const std::string& n) { name = n; });
  ASSERT_TRUE(capture);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ((*capture)->format().block_align, 12u);
  std::vector<std::int16_t> samples;
  EXPECT_FALSE(*(*capture)->read(samples));
  clock_.advance(std::chrono::milliseconds(20));  // two buffers due
  EXPECT_TRUE(*(*capture)->read(samples));
  EXPECT_TRUE(*(*capture)->read(samples));
  EXPECT_FALSE(*(*capture)->read(samples));
  // Six channels are reduced to stereo, so each buffer adds 441 * 2 = 882 values.
  ASSERT_EQ(samples.size(), 2 * 882u);
  EXPECT_NE(samples[3], 0);  // the tone
  EXPECT_TRUE(std::all_of(samples.begin() + 882, samples.end(), [](std::int16_t v) { return v == 0; }));
  clock_.advance(std::chrono::milliseconds(10));
  EXPECT_TRUE(*(*capture)->read(samples));
  // Without the extra dereference this tests the Result itself: an error, unlike the earlier false
  // values, which meant that no buffer was due.
  EXPECT_FALSE((*capture)->read(samples));
}

TEST_F(SimSound, MissingMicrophoneIsAnError) {
  test::EnvGuard script("ZEPA_SIM_MIC", "none");
  std::atomic<bool> stop{true};
  // The stop flag is already up, yet the missing device must still be reported as an error.
  const Status status = record_mic(stop, [](std::span<const std::uint8_t>) {});
  EXPECT_FALSE(status);
}

}  // namespace
}  // namespace zepa::sound
