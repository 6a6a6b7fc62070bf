// The native build's video stand-ins, steered by ZEPA_SIM_* variables:
//   ZEPA_SIM_SCREENS         monitors "WxH@X,Y;..." (default "1280x720@0,0"); handles 1, 2, ...
//   ZEPA_SIM_VENDOR          PCI vendor id of the adapter (decimal or 0x hex; default 0)
//   ZEPA_SIM_SCREEN_FPS      new desktop images per second (default 60; 0: only the first)
//   ZEPA_SIM_SCREEN_EVENTS   "kind@ms,..." from the first open: lost (one acquire fails),
//                            pointer (one acquire sees only the pointer move), static (no
//                            new images from then), moving (new images again)
//   ZEPA_SIM_ENCODERS        encoder names in enumeration order (default "ZEPA stand-in encoder")
//   ZEPA_SIM_ENCODER_REFUSE  "h264", "hevc", "444" (any of them, comma separated)
//   ZEPA_SIM_ENCODER_PARAMS  "0": keyframes lack their parameter sets (sequence header has them)
//   ZEPA_SIM_ENCODER_CODECAPI "0": no codec settings (bitrate and keyframe requests ignored)
//   ZEPA_SIM_ENCODER_DRAIN   "0": never reports the drain
//   ZEPA_SIM_LOG             file the stand-ins append what was asked of them to, a line each
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "d3d/colour.hpp"
#include "host/video/encoder.hpp"

namespace zepa::host::sim {

// An encoder input of the native build.
struct CpuPicture final : encoder::InputPicture {
  d3d::Picture picture;
};

// The stand-in reads a submitted picture when its unit is taken, so the picture stays as it
// was until then (the capture loop's ring keeps it: one input in flight).
Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config);
// The encoder a build would take, or the refusal it would give.
Result<std::string> find_encoder(std::uint32_t vendor, bool hevc);
// H.264 takes profiles 66, 77 and 100; HEVC takes 1, and 6 unless "444" is refused.
bool takes_profile(bool hevc, std::uint32_t profile);

// One monitor of the stand-in desktop; its display device is "\\.\DISPLAY{handle}".
struct Monitor {
  std::int64_t handle = 0;
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
};

// "WxH@X,Y;..."; malformed entries are skipped, none at all gives one 1280 x 720 screen.
std::vector<Monitor> parse_monitors(std::string_view text);
// The monitors of ZEPA_SIM_SCREENS, read anew on every call.
std::vector<Monitor> monitors();
// The monitor a stand-in window's client area overlaps most, else the nearest one; the one at
// (0, 0) (else the first) for a window without a client area.
std::int64_t monitor_of_window(std::int64_t hwnd);

}  // namespace zepa::host::sim
