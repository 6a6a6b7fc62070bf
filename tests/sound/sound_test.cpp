/*
 * Checks the decisions behind playback and microphone capture without needing a particular audio
 * device. plan_play turns queue numbers into a choice to drop a packet or put silence before it,
 * and match_output picks an output by part of its name. On the capture side, mic_loop reads the
 * buffers of a ScriptedCapture until the script raises the stop flag or fails, and the tests look
 * at the packets that came out.
 */
#include "sound/sound.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace zepa::sound {
namespace {

TEST(PlayPlan, QueuePolicyAt48kHz) {
  struct Case {
    const char* name;
    std::uint32_t padding, buffer, frames;
    bool drop;
    std::uint32_t silence;
  };
  // The 60 ms limit is 2880 frames at 48 kHz and is compared with the padding alone. Silence
  // before a packet takes up room as well: 480 + 4321 is one frame more than 4800.
  const Case cases[] = {
      {"60 ms queued still plays", 2880, 4800, 480, false, 0},
      {"more than 60 ms queued drops", 2881, 4800, 480, true, 0},
      {"a dry queue gets 10 ms of silence first", 0, 4800, 480, false, 480},
      {"a packet that does not fit whole is dropped", 2000, 4800, 2801, true, 0},
      {"exactly filling the buffer plays", 2000, 4800, 2800, false, 0},
      {"silence counts toward the fit", 0, 4800, 4321, true, 0},
      {"padding above the buffer drops", 5000, 4800, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlayPlan plan = plan_play(c.padding, c.buffer, 48000, c.frames);
    EXPECT_EQ(plan.drop, c.drop);
    EXPECT_EQ(plan.silence, c.silence);
  }
  // 64-bit arithmetic: a huge peer rate does not wrap the 60 ms limit.
  EXPECT_FALSE(plan_play(200'000'000, UINT32_MAX, 4'000'000'000u, 1).drop);
}

TEST(MatchOutput, FindsFirstNameContainingTheTextInAnyCase) {
  const std::vector<Output> outputs{{"a", "Speakers (Realtek)"}, {"b", "CABLE Input (VB-Audio Virtual Cable)"},
                                    {"c", "Cable In 2"}};
  EXPECT_EQ(match_output(outputs, "cable")->id, "b");
  EXPECT_EQ(match_output(outputs, "CABLE INPUT")->name, "CABLE Input (VB-Audio Virtual Cable)");
  // Every name contains the empty text, so it needs a refusal of its own.
  EXPECT_FALSE(match_output(outputs, ""));
  EXPECT_FALSE(match_output(outputs, "headphones"));
  EXPECT_FALSE(find_output(""));
  // Endpoint names come in the system's language.
  const std::vector<Output> localised{
      {"a", "\xd0\x94\xd0\x98\xd0\x9d\xd0\x90\xd0\x9c\xd0\x98\xd0\x9a\xd0\x98 (Realtek)"},
      {"b", "KOPFH\xc3\x96RER (USB)"}};
  EXPECT_EQ(match_output(localised, "\xd0\xb4\xd0\xb8\xd0\xbd\xd0\xb0\xd0\xbc\xd0\xb8\xd0\xba\xd0\xb8")->id, "a");
  // The two spellings differ in a UTF-8 byte, C3 96 against C3 B6, so folding ASCII letters alone
  // would not match them.
  EXPECT_EQ(match_output(localised, "Kopfh\xc3\xb6rer")->id, "b");
}

TEST(AudioOut, RefusesRatesThatCannotBePlayed) {
  // 1,073,741,824 Hz at 4 bytes a frame is 2^32 bytes a second, one more than 32 bits can hold.
  for (const std::uint32_t rate : {0u, 1'073'741'824u}) {
    SCOPED_TRACE(rate);
    const auto out = AudioOut::open(rate);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message.find("Hz"), std::string::npos);
  }
}

// A capture that hands out scripted buffers, then raises the stop flag or fails.
class ScriptedCapture final : public Capture {
 public:
  ScriptedCapture(MixFormat format, std::deque<std::vector<std::int16_t>> buffers, std::atomic<bool>& stop,
                  bool fail_at_end)
      : format_(format), buffers_(std::move(buffers)), stop_(stop), fail_at_end_(fail_at_end) {}
  const MixFormat& format() const override { return format_; }
  Result<bool> read(std::vector<std::int16_t>& out) override {
    // The end comes on the read after the last buffer, so every scripted buffer is delivered
    // first.
    if (buffers_.empty()) {
      if (fail_at_end_) return fail("device lost");
      stop_ = true;
      return false;
    }
    out.insert(out.end(), buffers_.front().begin(), buffers_.front().end());
    buffers_.pop_front();
    return true;
  }

 private:
  MixFormat format_;
  std::deque<std::vector<std::int16_t>> buffers_;
  std::atomic<bool>& stop_;
  bool fail_at_end_;
};

TEST(MicLoop, SendsOneChunkPerBufferOfTenMilliseconds) {
  std::atomic<bool> stop{false};
  ScriptedCapture capture({44100, 2, 8, 32}, {std::vector<std::int16_t>(882, 5), std::vector<std::int16_t>(882, 6)},
                          stop, false);
  std::vector<std::size_t> sizes;
  ASSERT_TRUE(mic_loop(capture, stop, false, [&](std::span<const std::uint8_t> p) { sizes.push_back(p.size()); }));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1773, 1773}));
}

TEST(MicLoop, CaptureErrorEndsTheLoop) {
  std::atomic<bool> stop{false};
  // 960 values would fill one chunk, but mic_loop reads again before it sends, and that second
  // read fails.
  ScriptedCapture capture({48000, 2, 8, 32}, {std::vector<std::int16_t>(960, 1)}, stop, true);
  int sent = 0;
  const Status status = mic_loop(capture, stop, false, [&](std::span<const std::uint8_t>) { ++sent; });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "device lost");
  EXPECT_EQ(sent, 0);  // the error came before the chunk was cut
}

}  // namespace
}  // namespace zepa::sound
