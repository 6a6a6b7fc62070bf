/*
 * Finds the first HEVC sequence parameter set in an access unit and decodes just enough of it to
 * name the profile and chroma format. describe_sps formats what read_sps returns; read_sps takes
 * its starting point from find_sps, drops the escape bytes and reads the rest by bit position.
 * Nothing is kept between calls.
 */
#include "host/diagnostics/sps.hpp"

#include <fmt/format.h>

#include <vector>

namespace zepa::host::diag {
namespace {

constexpr std::size_t NAL_HEADER = 2;
constexpr std::size_t MOST_READ = 64;
// sps_video_parameter_set_id, sps_max_sub_layers_minus1, the temporal nesting flag and a
// profile_tier_level without sub-layers: 8 + 96 bits.
constexpr std::size_t AFTER_PROFILE_BITS = 104;
constexpr unsigned MAX_LEADING_ZEROS = 32;

// Bits most significant first; past the end they read as zero.
class BitReader {
 public:
  BitReader(const std::vector<std::uint8_t>& bytes, std::size_t bit) : bytes_(bytes), bit_(bit) {}
  unsigned next() {
    const std::size_t byte = bit_ / 8;
    const unsigned value = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
    ++bit_;
    return value;
  }
  // Counts the zeros before the first 1, then reads as many bits again: 00101 has two zeros and
  // the rest 01, so 3 + 1 = 4. The cap ends the loop on exhausted data, where next() keeps
  // returning 0.
  std::uint64_t exp_golomb() {
    unsigned zeros = 0;
    while (zeros < MAX_LEADING_ZEROS && next() == 0) ++zeros;
    std::uint64_t rest = 0;
    for (unsigned i = 0; i < zeros; ++i) rest = rest << 1 | next();
    return (std::uint64_t{1} << zeros) - 1 + rest;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t bit_;
};

std::string_view profile_label(std::uint32_t idc) {
  switch (idc) {
    case 1: return "Main";
    case 4: return "range extensions";
    default: return "other";
  }
}

std::string_view chroma_label(std::optional<std::uint32_t> idc) {
  switch (idc.value_or(0)) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return "?";
  }
}

}  // namespace

std::optional<std::size_t> find_sps(std::span<const std::uint8_t> unit) {
  for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
    // The mask keeps six type bits, and 33 << 1 is 0x42. A four-byte start code matches too, one
    // position later.
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x7E) == 0x42) return i + 3;
  }
  return std::nullopt;
}

std::optional<SpsFacts> read_sps(std::span<const std::uint8_t> unit) {
  const auto at = find_sps(unit);
  if (unit.size() <= 4 || !at) return std::nullopt;
  const auto body = unit.subspan(std::min(unit.size(), *at + NAL_HEADER));
  std::vector<std::uint8_t> rbsp;
  unsigned zeros = 0;
  for (std::size_t i = 0; i < body.size() && i < MOST_READ; ++i) {
    // A 3 after two zeros is an escape byte, not payload: 00 00 03 01 becomes 00 00 01. Keeping it
    // would shift every later bit position.
    if (zeros >= 2 && body[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = body[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(body[i]);
  }
  SpsFacts facts;
  if (rbsp.size() >= 2) facts.profile_idc = rbsp[1] & 0x1F;
  const unsigned sub_layers = rbsp.empty() ? 0 : (rbsp[0] >> 1) & 7;
  // Sub-layers lengthen the profile part, so the fixed bit offset holds only without them.
  if (sub_layers == 0) {
    BitReader bits(rbsp, AFTER_PROFILE_BITS);
    (void)bits.exp_golomb();  // sps_seq_parameter_set_id
    facts.chroma_format_idc = static_cast<std::uint32_t>(std::min<std::uint64_t>(bits.exp_golomb(), UINT32_MAX));
  }
  return facts;
}

std::string describe_sps(std::span<const std::uint8_t> unit) {
  const auto facts = read_sps(unit);
  if (!facts) return fmt::format("no SPS in {} bytes", unit.size());
  return fmt::format("stream says profile_idc {} ({}), chroma {}", facts->profile_idc, profile_label(facts->profile_idc),
                     chroma_label(facts->chroma_format_idc));
}

}  // namespace zepa::host::diag
