/*
 * Checks how the host handles a guest's clipboard messages and microphone packets, judging by the
 * lines returned, the clipboard and the sound written. The clipboard tests keep the last accepted
 * id in a variable of their own and pass it to each call. The microphone tests share one GuestMic
 * per test, so the open output and the warnings already given carry over from packet to packet.
 * Their MicOutputs has its setting, its device search and its opening replaced, and a stream that
 * logs each write stands in for the device.
 */
#include "host/media/guest_media.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "clip/clip.hpp"
#include "sound/pcm.hpp"

namespace zepa::host {
namespace {

// The first call stores id 7 in `last`; the two repeats find the same id and return no line.
// bytes=10 is the length of "guest text".
TEST(GuestClipboard, SameMessageThreeTimesSetsTheClipboardOnce) {
  std::uint32_t last = 0;
  const auto message = clip::encode(7, "guest text");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    for (auto& line : guest_clipboard(message, true, last, "Sam")) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"@clip got id=7 bytes=10 from=Sam\n"}));
  EXPECT_EQ(last, 7u);
  EXPECT_EQ(clip::read(), "guest text");
}

TEST(GuestClipboard, NeedsKeyboardPermissionAndADecodableMessage) {
  std::uint32_t last = 0;
  EXPECT_TRUE(guest_clipboard(clip::encode(1, "not allowed"), false, last, "Sam").empty());
  // A refused message leaves `last` alone, so the same id could still be accepted once the guest
  // has the permission.
  EXPECT_EQ(last, 0u);
  EXPECT_NE(clip::read(), "not allowed");
  const std::vector<std::uint8_t> short_message{1, 0, 0};
  EXPECT_TRUE(guest_clipboard(short_message, true, last, "Sam").empty());
  // Four bytes: an empty text, which does not reach the clipboard.
  const auto before = clip::read();
  EXPECT_EQ(guest_clipboard(clip::encode(2, ""), true, last, "Sam"),
            (std::vector<std::string>{"@clip got id=2 bytes=0 from=Sam\n"}));
  EXPECT_EQ(clip::read(), before);
}

struct Played {
  std::string device;
  std::uint32_t rate;
  std::size_t frames;
};

// Logs each write in place of playing it. The log is shared with the fixture because the stream
// itself belongs to the AudioOut that wraps it, and the entries have to outlive an output that is
// replaced.
class RecordingStream final : public sound::OutputStream {
 public:
  RecordingStream(std::string device, std::uint32_t rate, std::shared_ptr<std::vector<Played>> log)
      : device_(std::move(device)), rate_(rate), log_(std::move(log)) {}
  std::uint32_t buffer_frames() const override { return 1'000'000; }
  std::optional<std::uint32_t> padding() override { return 1; }
  void write(std::uint32_t, std::span<const std::uint8_t> samples) override {
    // A stereo frame of 16-bit samples is four bytes, so 441 frames arrive as 1764 bytes.
    log_->push_back({device_, rate_, samples.size() / 4});
  }

 private:
  std::string device_;
  std::uint32_t rate_;
  std::shared_ptr<std::vector<Played>> log_;
};

class GuestMicrophone : public ::testing::Test {
 protected:
  GuestMicrophone() {
    // Reads `setting_` at the time of the call, so a test can change it after the fixture is
    // built.
    outputs_.device_setting = [this] { return setting_; };
    outputs_.find = [](const std::string& text) {
      return sound::match_output({{"1", "Speakers"}, {"2", "CABLE Input (VB-Audio Virtual Cable)"}}, text);
    };
    outputs_.open = [this](std::uint32_t rate, const sound::Output& output) -> Result<sound::AudioOut> {
      // Zero by default, which lets the ordinary rates through; a test sets one rate here to make
      // just that one fail to open.
      if (rate == refused_rate_) return fail("the format is not supported (0x88890008)");
      return sound::AudioOut(std::make_unique<RecordingStream>(output.name, rate, played_), rate);
    };
  }
  std::vector<std::string> packet(std::uint32_t rate, std::size_t frames = 480) {
    // Two samples per frame, left and right, so 480 frames need 960 values.
    return guest_microphone(mic_, sound::encode_audio(1, rate, std::vector<std::int16_t>(2 * frames, 3)), "Sam", 42,
                            outputs_);
  }

  std::string setting_ = "CABLE Input";
  std::uint32_t refused_rate_ = 0;
  std::shared_ptr<std::vector<Played>> played_ = std::make_shared<std::vector<Played>>();
  MicOutputs outputs_;
  GuestMic mic_;
};

TEST_F(GuestMicrophone, OpensTheOutputAndReopensItForANewRate) {
  const std::vector<std::string> opened{"[host] Sam's microphone -> CABLE Input (VB-Audio Virtual Cable)\n",
                                        "@mic token=42 device=CABLE Input (VB-Audio Virtual Cable)\n"};
  EXPECT_EQ(packet(48000), opened);
  EXPECT_TRUE(packet(48000).empty());
  // The new rate opens the device again and so repeats both lines, while the second packet at
  // 48000 went silently into the open stream.
  EXPECT_EQ(packet(44100, 441), opened);
  ASSERT_EQ(played_->size(), 3u);
  EXPECT_EQ((*played_)[1].rate, 48000u);
  EXPECT_EQ((*played_)[2].rate, 44100u);
  EXPECT_EQ((*played_)[2].frames, 441u);
  EXPECT_EQ(mic_.rate, 44100u);
}

TEST_F(GuestMicrophone, WarnsOnceWhenNoOutputMatches) {
  setting_ = "Virtual Mic";
  EXPECT_EQ(packet(48000), (std::vector<std::string>{
                               "[host] Sam's microphone is ignored: no output called \"Virtual Mic\" (install a virtual "
                               "cable such as VB-CABLE)\n",
                               "@mic token=42 device=\n"}));
  EXPECT_TRUE(packet(48000).empty());
  // The warning is not tied to a rate: a packet at another rate stays silent too.
  EXPECT_TRUE(packet(44100).empty());
  EXPECT_TRUE(played_->empty());
}

TEST_F(GuestMicrophone, FailedOpenKeepsTheEarlierOutput) {
  EXPECT_EQ(packet(48000).size(), 2u);
  refused_rate_ = 96000;
  EXPECT_EQ(packet(96000), (std::vector<std::string>{"[host] cannot open CABLE Input (VB-Audio Virtual Cable): the "
                                                     "format is not supported (0x88890008)\n"}));
  EXPECT_TRUE(packet(96000).empty());  // warned: played into the earlier output, whatever its rate
  // Three packets but two writes: the packet whose open failed is not played, the next one is.
  ASSERT_EQ(played_->size(), 2u);
  EXPECT_EQ((*played_)[1].rate, 48000u);
}

TEST_F(GuestMicrophone, RateZeroOpensNothingAndShortPacketsAreIgnored) {
  // The real open function replaces the fixture's here, so the refusal of 0 Hz comes from AudioOut
  // itself.
  outputs_.open = [](std::uint32_t rate, const sound::Output& output) { return sound::AudioOut::open(rate, &output); };
  EXPECT_TRUE(guest_microphone(mic_, std::vector<std::uint8_t>(9, 0), "Sam", 42, outputs_).empty());
  const auto lines = packet(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[host] cannot open CABLE Input (VB-Audio Virtual Cable): cannot play sound at 0 Hz\n");
  EXPECT_FALSE(mic_.out);
}

}  // namespace
}  // namespace zepa::host
