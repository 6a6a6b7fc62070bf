// What an HEVC access unit's sequence parameter set says about its profile and chroma
// format: the encoder's own answer to whether it really encoded 4:4:4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zepa::host::diag {

// Offset of the first SPS NAL header (after a 00 00 01 start code, type 33) in `unit`.
std::optional<std::size_t> find_sps(std::span<const std::uint8_t> unit);

struct SpsFacts {
  std::uint32_t profile_idc = 0;
  std::optional<std::uint32_t> chroma_format_idc;  // nothing when the SPS has sub-layers
};

// Reads the first SPS of the unit; nothing when there is none or the unit has 4 bytes or
// fewer. Only the first 64 bytes after the NAL header are read; bits past them read as 0.
std::optional<SpsFacts> read_sps(std::span<const std::uint8_t> unit);

// "stream says profile_idc 4 (range extensions), chroma 4:4:4", or "no SPS in 12 bytes".
std::string describe_sps(std::span<const std::uint8_t> unit);

}  // namespace zepa::host::diag
