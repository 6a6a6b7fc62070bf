/*
 * Checks how stream parameters are derived from options, display and decoder probes. choose_codec
 * settles the codec from two probe functions, choose_stream turns options, screen and codec into
 * size, frame rate and bitrate, and hello_request packs a stream into the request's narrower
 * fields. The tests call each step on its own with hand-made inputs. A requested bitrate or frame
 * rate skips the limits applied to derived ones.
 */
#include "client/params.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zepa::client {
namespace {

struct BitrateCase {
  const char* what;
  Screen screen;
  Codec codec;
  bool invite;
  std::uint32_t requested_mbps;
  std::uint32_t mbps;
};

TEST(ChooseStream, BitrateFollowsPixelsCodecAndClamps) {
  const Codec hevc{true, false, false}, full{true, true, false}, h264{false, false, false};
  // 1080p60 HEVC gives 20. 720p30 has 4.5 times fewer pixels per second, about 4.4 in proportion,
  // so the floor of 10 applies; 4K144 has 9.6 times those of 1080p60, about 298 for H.264, so it
  // is cut to 150. An invite loses the full-colour raise from 20 to 30 but keeps a requested
  // value.
  const BitrateCase cases[] = {
      {"1080p60 HEVC", {1920, 1080, 60}, hevc, false, 0, 20},
      {"1080p60 full colour", {1920, 1080, 60}, full, false, 0, 30},
      {"1080p60 H.264", {1920, 1080, 60}, h264, false, 0, 31},
      {"1080p60 invite", {1920, 1080, 60}, hevc, true, 0, 20},
      {"1080p60 full colour invite", {1920, 1080, 60}, full, true, 0, 20},
      {"720p30 raised to the floor", {1280, 720, 30}, hevc, false, 0, 10},
      {"4K144 H.264 clamped", {3840, 2160, 144}, h264, false, 0, 150},
      {"requested unclamped", {1920, 1080, 60}, hevc, false, 500, 500},
      {"invite keeps a requested bitrate", {1920, 1080, 60}, hevc, true, 500, 500},
  };
  for (const BitrateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.bitrate = c.requested_mbps;
    EXPECT_EQ(choose_stream(options, c.screen, c.codec, c.invite).mbps, c.mbps);
  }
}

TEST(ChooseStream, FrameRateFromTheDisplay) {
  // A display rate outside 30 to 360 gives 60; inside that range the result is capped at 240, so
  // 300 and 360 both become 240.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{29, 60}, {361, 60}, {300, 240}, {30, 30}, {360, 240},
                                                           {144, 144}, {0, 60}};
  for (const auto& [rate, fps] : cases) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(choose_stream(Options{}, {1920, 1080, rate}, {}, false).fps, fps);
  }
  Options options;
  options.fps = 500;
  EXPECT_EQ(choose_stream(options, {1920, 1080, 60}, {}, false).fps, 500u);
}

TEST(ChooseStream, SizeFromTheScreenWhenEitherPartIsZero) {
  Options options;
  EXPECT_EQ(choose_stream(options, {600, 400, 60}, {}, false).width, 640u);
  EXPECT_EQ(choose_stream(options, {600, 400, 60}, {}, false).height, 480u);
  options.width = 1280;  // height 0: both come from the screen
  const Stream stream = choose_stream(options, {2560, 1440, 60}, {}, false);
  EXPECT_EQ(stream.width, 2560u);
  EXPECT_EQ(stream.height, 1440u);
}

TEST(ChooseStream, HugeOptionsSaturateInsteadOfWrapping) {
  // 2^32-1 cubed wraps a 64-bit product to a small number; saturated it is the clamp's top.
  Options options;
  options.width = options.height = options.fps = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(choose_stream(options, {}, {true, true, false}, false).mbps, 150u);
  // 2^22 x 2^21 x 2^21 is exactly 2^64: it wraps to 0 without saturation.
  options.width = 1u << 22;
  options.height = options.fps = 1u << 21;
  EXPECT_EQ(choose_stream(options, {}, {}, false).mbps, 150u);

  // Each value must saturate: 65536 cut to 16 bits would be 0, and 5000000 Mbps is 5000000000
  // kbps, above the 32-bit maximum of 4294967295.
  Stream stream;
  stream.width = 70000;
  stream.height = 65536;
  stream.fps = 100000;
  stream.mbps = 5000000;
  const HelloRequest hello = hello_request(stream, "");
  EXPECT_EQ(hello.width, 65535);
  EXPECT_EQ(hello.height, 65535);
  EXPECT_EQ(hello.fps, 65535);
  EXPECT_EQ(hello.kbps, std::numeric_limits<std::uint32_t>::max());
}

TEST(HelloRequest, FlagsCarryCodecColourAndExactFit) {
  // The fit text must match exactly, case included; the other texts here add no bit. The codec
  // contributes 3, so virtual gives 3 | 4 = 7.
  const std::pair<const char*, std::uint8_t> fits[] = {
      {"virtual", 4}, {"match", 8}, {"off", 16}, {"", 0}, {"Virtual", 0}, {"auto", 0}};
  Stream stream;
  stream.codec = {true, true, false};
  stream.mbps = 20;
  for (const auto& [fit, bits] : fits) {
    SCOPED_TRACE(fit);
    const HelloRequest hello = hello_request(stream, fit);
    EXPECT_EQ(hello.flags, 3 | bits);
    EXPECT_EQ(hello.kbps, 20000u);
  }
}

bool yes() { return true; }
bool no() { return false; }
int probes = 0;
bool counted_yes() {
  ++probes;
  return true;
}

TEST(ChooseCodec, ProbesOnlyWhatMattersAndReportsDroppedColour) {
  struct Case {
    const char* what;
    bool h264_only, full;
    bool (*hevc)();
    bool (*chroma)();
    Codec codec;
  };
  // The last Codec value is true where full colour was wanted but not obtained, whatever the
  // cause.
  const Case cases[] = {
      {"HEVC with 4:4:4", false, true, yes, yes, {true, true, false}},
      {"HEVC without 4:4:4 output", false, true, yes, no, {true, false, true}},
      {"no HEVC decoder", false, true, no, yes, {false, false, true}},
      {"H.264 only", true, true, yes, yes, {false, false, true}},
      {"normal colour", false, false, yes, yes, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Codec codec = choose_codec(c.h264_only, c.full, c.hevc, c.chroma);
    EXPECT_EQ(codec.hevc, c.codec.hevc);
    EXPECT_EQ(codec.full_color, c.codec.full_color);
    EXPECT_EQ(codec.full_color_dropped, c.codec.full_color_dropped);
  }
  // The counter is global because the probes are plain function pointers, so it is reset here.
  // With H.264 only, neither probe may run; in the second call the chroma probe may not.
  probes = 0;
  (void)choose_codec(true, true, counted_yes, counted_yes);
  (void)choose_codec(false, false, no, counted_yes);
  EXPECT_EQ(probes, 0);
}

}  // namespace
}  // namespace zepa::client
