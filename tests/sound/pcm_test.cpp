/*
 * Checks the path of audio samples from captured bytes to packets and back. Raw frames in a
 * device's format become interleaved 16-bit stereo, packetise or a MicChunker cuts that into
 * packets, and decode_audio splits a packet into header fields and sample bytes. The byte helpers
 * build the input and turn packet contents back into numbers for comparison. Packets carry a
 * 9-byte header, which explains the odd sizes expected below.
 */
#include "sound/pcm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zepa::sound {
namespace {

// Writes each value as two bytes, low byte first, whatever the host's byte order: -2000 is 0xF830
// and becomes 30 F8.
std::vector<std::uint8_t> i16_bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (const int v : values) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

std::vector<std::uint8_t> f32_bytes(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (const float v : values) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Reverses i16_bytes: 30 F8 gives 0xF830, which is -2000. Comparing i + 1 with the size keeps an
// empty span from wrapping the bound and leaves out an odd last byte.
std::vector<std::int16_t> decode_values(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)));
  }
  return out;
}

TEST(ToStereo16, ConvertsByTheMixFormat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t block_align, channels, bits;
    std::vector<std::int16_t> expected;
  };
  // Floats are clamped to -1 to 1, multiplied by 32767 and cut toward zero: 0.25 gives 8191.75,
  // hence 8191. The frame count is the byte count divided by the block align, rounded down, so 6
  // bytes at align 3 are two frames and yield four zeros.
  const Case cases[] = {
      {"16-bit stereo", i16_bytes({1000, -2000, 3, 4}), 4, 2, 16, {1000, -2000, 3, 4}},
      {"16-bit mono is duplicated", i16_bytes({1234, -5}), 2, 1, 16, {1234, 1234, -5, -5}},
      {"16-bit extra channels dropped", i16_bytes({1, 2, 3, 4, 5, 6, 7, 8}), 8, 4, 16, {1, 2, 5, 6}},
      {"float clamping", f32_bytes({1.5f, 1.0f, -1.0f, 0.5f}), 4, 1, 32,
       {32767, 32767, 32767, 32767, -32767, -32767, 16383, 16383}},
      {"float below -1 and toward zero", f32_bytes({-2.0f, -0.5f}), 8, 2, 32, {-32767, -16383}},
      {"float NaN is silence", f32_bytes({nan, 0.25f}), 8, 2, 32, {0, 8191}},
      {"6-channel float keeps the first two",
       f32_bytes({0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}), 24, 6, 32,
       {16383, -16383, 0, 32767}},
      {"other widths give zeros", std::vector<std::uint8_t>(6, 0x7f), 3, 1, 24, {0, 0, 0, 0}},
      {"bytes after the last whole frame are ignored", i16_bytes({7, 8, 9}), 4, 2, 16, {7, 8}},
      {"block align 0 gives nothing", i16_bytes({1, 2}), 0, 2, 16, {}},
      {"second channel outside the frame is not read", i16_bytes({11, 12}), 2, 2, 16, {11, 11, 12, 12}},
      {"first sample outside the frame reads as zero", f32_bytes({1.0f}), 2, 1, 32, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading 42 proves that to_stereo16 appends and keeps what the vector already held.
    std::vector<std::int16_t> out{42};
    to_stereo16(c.bytes, c.block_align, c.channels, c.bits, out);
    std::vector<std::int16_t> expected{42};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(AppendCaptured, SilentOrEmptyBuffersBecomeZeros) {
  const MixFormat format{48000, 2, 8, 32};
  std::vector<std::int16_t> out;
  const auto bytes = f32_bytes({0.5f, 0.5f});
  // The count of 100 frames decides the length, not the 8 bytes supplied, and the silent flag
  // outweighs their nonzero samples.
  append_captured(bytes, 100, true, format, out);
  EXPECT_EQ(out, std::vector<std::int16_t>(200, 0));
  out.clear();
  append_captured({}, 100, false, format, out);
  EXPECT_EQ(out.size(), 200u);
  out.clear();
  // Two frames of bytes with a count of 1 give one frame, so the full-scale second frame must not
  // appear.
  append_captured(f32_bytes({0.5f, 0.5f, 1.0f, 1.0f}), 1, false, format, out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{16383, 16383}));
}

TEST(Packetise, CutsIntoPacketsOf480ValuesWithRunningSequence) {
  struct Case {
    std::size_t frames;
    std::vector<std::size_t> sizes;
  };
  // 441 frames are 882 values: the first 480 take 960 + 9 = 969 bytes, and the remaining 402 take
  // 804 + 9 = 813. No frames means no packet, not an empty one.
  const Case cases[] = {{441, {969, 813}}, {480, {969, 969}}, {100, {409}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::vector<std::int16_t> samples(2 * c.frames);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    // The counter belongs to the caller and is raised for each packet, so the first packet carries
    // 1 and the final value equals the number sent.
    std::uint32_t sequence = 0;
    std::vector<std::vector<std::uint8_t>> sent;
    packetise(samples, 44100, sequence, [&](std::span<const std::uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
    ASSERT_EQ(sent.size(), c.sizes.size());
    std::vector<std::int16_t> joined;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].size(), c.sizes[i]);
      const auto view = decode_audio(sent[i]);
      ASSERT_TRUE(view);
      EXPECT_EQ(view->sequence, i + 1);
      EXPECT_EQ(view->rate, 44100u);
      EXPECT_EQ(view->channels, 2);
      const auto values = decode_values(view->samples);
      joined.insert(joined.end(), values.begin(), values.end());
    }
    EXPECT_EQ(joined, samples);
    EXPECT_EQ(sequence, c.sizes.size());
  }
}

TEST(DecodeAudio, NeedsOneByteAfterTheHeader) {
  std::vector<std::uint8_t> payload = encode_audio(7, 48000, std::vector<std::int16_t>{});
  EXPECT_EQ(payload.size(), AUDIO_HEADER_SIZE);
  EXPECT_FALSE(decode_audio(payload));
  payload.push_back(1);
  const auto view = decode_audio(payload);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->sequence, 7u);
  EXPECT_EQ(view->samples.size(), 1u);
}

TEST(MicChunker, SendsWhole10msChunksAndKeepsTheRest) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames_per_buffer;
    std::size_t payload;
    std::size_t packets_after_three;
  };
  const Case cases[] = {
      {48000, 480, 1929, 3},
      {44100, 441, 1773, 3},
      {48000, 400, 1929, 2},  // 1200 frames: two chunks, 240 frames left
      {50, 1, 13, 3},         // below 100 Hz a chunk is still one frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    MicChunker chunker(c.rate, false);
    std::vector<std::vector<std::uint8_t>> sent;
    for (int i = 0; i < 3; ++i) {
      chunker.samples().insert(chunker.samples().end(), 2 * c.frames_per_buffer, 100);
      chunker.flush([&](std::span<const std::uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
    }
    ASSERT_EQ(sent.size(), c.packets_after_three);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].size(), c.payload);
      EXPECT_EQ(decode_audio(sent[i])->sequence, i + 1);
    }
    // What stays behind is less than one chunk. At 400 frames per buffer, 2400 values came in and
    // two chunks of 960 left, so 480 remain.
    EXPECT_EQ(chunker.samples().size(), 3 * 2 * c.frames_per_buffer - sent.size() * chunker.chunk_values());
  }
}

TEST(MicChunker, ToneReplacesCapturedValues) {
  MicChunker chunker(48000, true);
  chunker.samples().assign(960, 0);
  std::vector<std::uint8_t> sent;
  chunker.flush([&](std::span<const std::uint8_t> p) { sent.assign(p.begin(), p.end()); });
  const auto values = decode_values(decode_audio(sent)->samples);
  ASSERT_EQ(values.size(), 960u);
  for (std::size_t k = 1; k <= values.size(); ++k) {
    // k counts single values, not frames, so each value advances the angle by half a frame and a
    // stereo pair together keeps 440 Hz. The first value is sin(0.0288) * 8000, cut to 230; the
    // same cut leaves the peak at 7999.
    const double expected = std::trunc(std::sin(k * 0.5 * 440 * 2 * 3.14159265358979323846 / 48000) * 8000);
    ASSERT_EQ(values[k - 1], static_cast<std::int16_t>(expected)) << k;
  }
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 7999);
  EXPECT_EQ(tone_value(1, 0), 0);
}

}  // namespace
}  // namespace zepa::sound
