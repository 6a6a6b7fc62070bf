// Both ends of the sound paths in one process on the native stand-ins: the player's
// microphone thread feeding the host's microphone output, and the host's loopback capture
// feeding a player's speakers.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "host/media/audio.hpp"
#include "host/media/guest_media.hpp"
#include "settings/settings.hpp"
#include "sound/sim.hpp"
#include "support/temp_dir.hpp"

namespace zepa::host {
namespace {

using Payloads = std::vector<std::vector<std::uint8_t>>;

// Runs `body` on a thread for about `time`, collecting what it sends.
Payloads collect(const std::function<Status(const std::atomic<bool>&, const std::function<void(std::span<const std::uint8_t>)>&)>& body,
                 std::chrono::milliseconds time) {
  // Guards `sent` while the body runs. The return needs no lock because the thread has been joined
  // by then.
  std::mutex mutex;
  Payloads sent;
  std::atomic<bool> stop{false};
  Status status;
  std::thread thread([&] {
    status = body(stop, [&](std::span<const std::uint8_t> p) {
      std::lock_guard lock(mutex);
      // The span is the sender's memory, so the bytes are copied before the callback returns.
      sent.emplace_back(p.begin(), p.end());
    });
  });
  std::this_thread::sleep_for(time);
  stop = true;
  // `status` and `sent` are locals that the thread writes through references, so it must have
  // ended before either is read.
  thread.join();
  EXPECT_TRUE(status);
  return sent;
}

TEST(SoundPaths, MicrophoneToneReachesTheHostsCableOutput) {
  test::EnvGuard tone("ZEPA_MIC_TONE", "");
  // The simulated device's record of writes outlasts a single stream; without clearing it,
  // writes[0] below could come from earlier sound.
  sound::sim::clear_writes();
  const Payloads sent = collect(sound::record_mic, std::chrono::milliseconds(120));
  ASSERT_GE(sent.size(), 5u);
  // 480 stereo frames of 16-bit samples are 1920 bytes, and 9 bytes come on top: 10 ms of sound at
  // 48000 Hz.
  for (const auto& p : sent) EXPECT_EQ(p.size(), 1929u);

  test::TempDir home;
  // Points the settings at an empty directory, so the first pass runs on the defaults and the
  // second one saves its change there.
  test::EnvGuard home_env("ZEPA_HOME", home.path().string());
  for (const std::string setting : {"CABLE Input", "Virtual Mic"}) {
    SCOPED_TRACE(setting);
    if (setting != "CABLE Input") {  // the default at first
      settings::Settings changed;
      ASSERT_TRUE(changed.set("mic_device", setting));
      changed.save();
    }
    // A fresh state for each setting, or the output opened in the first pass would carry over into
    // the second.
    GuestMic mic;
    const MicOutputs outputs;
    std::vector<std::string> lines;
    for (const auto& p : sent) {
      for (auto& line : guest_microphone(mic, p, "Sam", 42, outputs)) lines.push_back(line);
    }
    // Two lines however many packets were sent: the output is opened, or its absence reported, on
    // the first one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], setting == "CABLE Input" ? "@mic token=42 device=CABLE Input (ZEPA Sim Cable)\n"
                                                 : "@mic token=42 device=\n");
  }
  const auto writes = sound::sim::writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].device, "CABLE Input (ZEPA Sim Cable)");
  EXPECT_EQ(writes[0].rate, 48000u);
}

TEST(SoundPaths, LoopbackSoundPlaysOnThePlayersSpeakers) {
  test::EnvGuard script("ZEPA_SIM_SOUND", "rate=44100 channels=2 bits=32 frames=441");
  sound::sim::clear_writes();
  const Payloads sent = collect(
      [](const std::atomic<bool>& stop, const std::function<void(std::span<const std::uint8_t>)>& send) -> Status {
        auto capture = sound::open_capture(sound::Source::Loopback);
        if (!capture) return fail(capture.error());
        return audio::pump(**capture, stop, send);
      },
      std::chrono::milliseconds(100));
  ASSERT_GE(sent.size(), 4u);
  auto speakers = sound::AudioOut::open(44100);
  ASSERT_TRUE(speakers);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto packet = sound::decode_audio(sent[i]);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence, i + 1);
    // Each capture of 441 frames is sent as 240 and then 201 frames: 240 * 4 + 9 = 969 bytes and
    // 201 * 4 + 9 = 813.
    EXPECT_EQ(sent[i].size(), i % 2 == 0 ? 969u : 813u);
    speakers->play(packet->samples);
  }
  const auto writes = sound::sim::writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].device, "Speakers (ZEPA Sim Audio)");
  // The first write is silence of 441 frames, 10 ms at 44100 Hz, ahead of the sound.
  EXPECT_EQ(writes[0].silence, 441u);
}

}  // namespace
}  // namespace zepa::host
