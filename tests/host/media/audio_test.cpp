/*
 * Runs the audio pump over a scripted capture and decodes what it sends, checking how buffers are
 * cut into packets and numbered.
 */
#include "host/media/audio.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "sound/pcm.hpp"

namespace zepa::host::audio {
namespace {

// Returns one scripted buffer per read, two samples per frame for stereo. When none are left it
// sets the stop flag shared with the pump, which is what ends the test.
class Buffers final : public sound::Capture {
 public:
  Buffers(std::deque<std::size_t> frames, std::atomic<bool>& stop) : frames_(std::move(frames)), stop_(stop) {}
  const sound::MixFormat& format() const override { return format_; }
  Result<bool> read(std::vector<std::int16_t>& out) override {
    if (frames_.empty()) {
      stop_ = true;
      return false;
    }
    out.insert(out.end(), 2 * frames_.front(), 9);
    frames_.pop_front();
    return true;
  }

 private:
  sound::MixFormat format_{48000, 2, 8, 32};
  std::deque<std::size_t> frames_;
  std::atomic<bool>& stop_;
};

TEST(AudioPump, SendsEachBufferCompletelyWithRunningSequence) {
  std::atomic<bool> stop{false};
  Buffers capture({480, 441, 100}, stop);
  std::vector<std::pair<std::uint32_t, std::size_t>> sent;
  ASSERT_TRUE(pump(capture, stop, [&](std::span<const std::uint8_t> payload) {
    const auto view = sound::decode_audio(payload);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rate, 48000u);
    sent.emplace_back(view->sequence, view->samples.size() / 2);
  }));
  // A packet holds at most 480 samples: 480 frames are 960 samples, so two packets, and 441 frames
  // are 882, so 480 and 402. The remainder is sent rather than joined to the next buffer.
  const std::vector<std::pair<std::uint32_t, std::size_t>> expected{
      {1, 480}, {2, 480}, {3, 480}, {4, 402}, {5, 200}};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace zepa::host::audio
