/*
 * Works out the stream in three steps: choose_codec settles what can be decoded, choose_stream
 * fills in size, rate and bitrate around that codec, and hello_request packs the result into the
 * narrower fields of the Hello. Arithmetic is done in 64 bits and clamped on the way down.
 */
#include "client/params.hpp"

#include <algorithm>
#include <limits>

namespace zepa::client {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Dividing first detects the overflow before it happens; the test for zero protects that division.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > U64_MAX / a) return U64_MAX;
  return a * b;
}

std::uint32_t to_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, U32_MAX)); }

std::uint16_t to_u16(std::uint32_t value) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF)); }

constexpr std::uint32_t MIN_MBPS = 10, MAX_MBPS = 150, INVITE_MAX_MBPS = 20;

}  // namespace

Codec choose_codec(bool h264_only, bool full_color_wanted, bool (*hevc_decodes)(), bool (*full_chroma_decodes)()) {
  Codec codec;
  codec.hevc = !h264_only && hevc_decodes();
  codec.full_color = codec.hevc && full_color_wanted && full_chroma_decodes();
  // Also true for an H.264 stream when full colour was wanted, since full colour needs HEVC here.
  codec.full_color_dropped = full_color_wanted && !codec.full_color;
  return codec;
}

Stream choose_stream(const Options& options, const Screen& screen, const Codec& codec, bool invite) {
  Stream stream;
  stream.codec = codec;
  stream.width = options.width;
  stream.height = options.height;
  // One missing dimension discards the other too, so the size comes wholly from the options or
  // wholly from the screen.
  if (stream.width == 0 || stream.height == 0) {
    stream.width = std::max<std::uint32_t>(screen.width, 640);
    stream.height = std::max<std::uint32_t>(screen.height, 480);
  }
  stream.fps = options.fps;
  // A 144 Hz screen gives 144 and a 300 Hz one 240; a rate outside 30 to 360, such as 24, is not
  // used and gives 60.
  if (stream.fps == 0) stream.fps = screen.rate >= 30 && screen.rate <= 360 ? std::min<std::uint32_t>(screen.rate, 240) : 60;

  stream.mbps = options.bitrate;
  if (stream.mbps == 0) {
    // 1920x1080 at 60 is 124416000 pixels a second: 20 Mbit/s for HEVC, 31 for H.264, and 20 + 10
    // = 30 for HEVC with full colour. The result is then held between 10 and the cap.
    const std::uint64_t pixels = times(times(stream.width, stream.height), stream.fps);
    std::uint64_t b = to_u32(pixels / (codec.hevc ? 6000000u : 4000000u));
    if (codec.full_color) b += b / 2;
    const std::uint64_t c = std::max<std::uint64_t>(b, MIN_MBPS);
    stream.mbps = static_cast<std::uint32_t>(std::min<std::uint64_t>(c, invite ? INVITE_MAX_MBPS : MAX_MBPS));
  }
  return stream;
}

HelloRequest hello_request(const Stream& stream, std::string_view fit) {
  HelloRequest hello;
  hello.width = to_u16(stream.width);
  hello.height = to_u16(stream.height);
  hello.fps = to_u16(stream.fps);
  hello.kbps = to_u32(times(stream.mbps, 1000));
  hello.flags = static_cast<std::uint8_t>((stream.codec.hevc ? 1 : 0) | (stream.codec.full_color ? 2 : 0));
  // Any other text, the empty one included, leaves the three fit bits clear.
  if (fit == "virtual") hello.flags |= 4;
  else if (fit == "match") hello.flags |= 8;
  else if (fit == "off") hello.flags |= 16;
  return hello;
}

}  // namespace zepa::client
