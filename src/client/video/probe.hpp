// Whether this PC decodes HEVC, and full colour 4:4:4: the player asks before its Hello, the
// host's test444 diagnostic on its own encoder output. Each probe makes and releases its own
// device and decoder; any thread with COM started.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/video/decoder.hpp"
#include "core/result.hpp"
#include "d3d/formats.hpp"

namespace zepa::client::video {

// Gets each progress line without its line feed; an empty one keeps the probe silent.
using Print = std::function<void(std::string_view line)>;

// The decoder texture's formats a probe tells apart.
using d3d::FORMAT_AYUV;
using d3d::FORMAT_NV12;

struct ProbePicture {
  std::uint32_t format = 0;
};

// One HEVC access unit, 172 bytes: a black 256 x 144 picture, 4:4:4 (Range Extensions).
std::span<const std::uint8_t> built_in_sample();

// Runs the HEVC decoder over `units` (256 x 144). Never fails: errors are printed and count
// as no picture. The native stand-in answers from ZEPA_SIM_DECODE and prints nothing.
std::optional<ProbePicture> decode_probe(std::span<const std::vector<std::uint8_t>> units, const Print& print);
// The built-in sample decodes to an AYUV texture.
bool full_chroma_supported();

// The shared steps over a decoder already streaming: each unit fed and asked for a picture,
// then the end of the stream and one more ask.
Result<std::optional<ProbePicture>> probe_units(Transform& decoder, std::span<const std::vector<std::uint8_t>> units,
                                                const Print& print);
// Up to MAX_STREAM_CHANGES format changes are followed; a decoder error is printed and counts as
// no picture.
Result<std::optional<ProbePicture>> probe_output(Transform& decoder, const Print& print);

}  // namespace zepa::client::video
