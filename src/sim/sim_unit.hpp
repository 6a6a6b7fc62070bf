// The access units of the native build's stand-in encoder and the check its stand-in
// decoder makes: Annex-B units whose slice carries the frame number, keyframe flag, applied
// bitrate, picture facts and a CRC of the slice, so an end-to-end run proves every frame
// arrived byte-exact. Native build only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace zepa::host::sim {

struct UnitInfo {
  std::uint32_t frame = 0;  // the encoder's input count, from 1
  bool keyframe = false;
  bool hevc = false;
  std::uint32_t bitrate = 0;  // bit/s in force when the frame was encoded
  std::uint32_t width = 0, height = 0;
  std::uint32_t picture_hash = 0;  // picture_hash() of the input picture's bytes
  std::uint8_t luma_min = 0, luma_max = 0;
  bool parameter_sets = false;  // set by the check: parameter sets came before the slice
  bool full_colour = false;     // for the parameter sets only: the encoder's profile is 4:4:4
};

// CRC-32 (IEEE, reflected), as zlib computes it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// A quick digest of a picture's bytes (64-bit multiply-xor chains over 8-byte words in eight
// lanes, folded): frames of the same picture match, a changed pixel shows.
std::uint32_t picture_hash(std::span<const std::uint8_t> bytes);

// Parameter set NAL units (HEVC: VPS, SPS, PPS; H.264: SPS, PPS) with start codes. The HEVC
// SPS opens as a real one: Main and 4:2:0, or range extensions and 4:4:4 for full colour.
std::vector<std::uint8_t> parameter_sets(bool hevc, std::uint32_t width, std::uint32_t height, bool full_colour);
// One unit of about `size` bytes: parameter sets first when `with_parameter_sets`, then the
// slice (IDR for keyframes).
std::vector<std::uint8_t> make_unit(const UnitInfo& info, std::size_t size, bool with_parameter_sets);

// Parses and verifies a unit of any bytes: the slice's CRC, its fields, a keyframe's
// parameter sets. The failure text says what is wrong.
Result<UnitInfo> check_unit(std::span<const std::uint8_t> unit, bool hevc);

// The decoder's reference chain: every frame but a keyframe follows the previous one.
class ReferenceChain {
 public:
  Status accept(const UnitInfo& info);
  void reset() { last_.reset(); }

 private:
  std::optional<std::uint32_t> last_;
};

}  // namespace zepa::host::sim
