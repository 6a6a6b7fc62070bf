// The stream the player asks for: size, frame rate, codec, colour mode and bitrate, worked out
// from the options, this PC's screen and what its decoder can show. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/options.hpp"

namespace zepa::client {

struct Screen {
  std::uint32_t width = 0, height = 0;
  std::uint32_t rate = 60;  // display refresh in Hz; 60 when the system cannot say
};

struct Codec {
  bool hevc = false;
  bool full_color = false;
  bool full_color_dropped = false;  // asked for but not possible: the player says so
};

// Probes run only when their answer matters: nothing for H.264 only, the 4:4:4 probe only for
// an HEVC stream with full colour asked for.
Codec choose_codec(bool h264_only, bool full_color_wanted, bool (*hevc_decodes)(), bool (*full_chroma_decodes)());

struct Stream {
  std::uint32_t width = 0, height = 0, fps = 0;
  std::uint32_t mbps = 0;
  Codec codec;
};

// `invite` caps a chosen bitrate for routes through the relay or the tunnel; a bitrate given by
// the options is used unchanged. Products saturate rather than wrap.
Stream choose_stream(const Options& options, const Screen& screen, const Codec& codec, bool invite);

// What the Hello carries: sizes and rate saturate at 65535, the bitrate in kbit/s at 2^32-1.
struct HelloRequest {
  std::uint16_t width = 0, height = 0, fps = 0;
  std::uint32_t kbps = 0;
  std::uint8_t flags = 0;  // 1 HEVC, 2 full colour, then the fit: 4 virtual, 8 match, 16 off
};
HelloRequest hello_request(const Stream& stream, std::string_view fit);

}  // namespace zepa::client
