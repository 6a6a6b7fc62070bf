/*
 * Builds Annex-B units that carry a checkable record of one frame, and takes them apart again.
 * make_unit lays out the record, pads it, adds a CRC and a stop byte, then escapes the result
 * behind a NAL header. check_unit goes the other way: split finds the NAL units, unescape restores
 * the slice, and the length and CRC are checked before the fields are read. The byte layout is
 * shared by make_unit and check_unit and must change in both together. ReferenceChain then judges
 * the order of the frames, which a single unit cannot show.
 */
#include "sim/sim_unit.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "core/wire.hpp"

namespace zepa::host::sim {
namespace {

constexpr std::array<std::uint8_t, 4> MAGIC{'Z', 'S', 'I', 'M'};
// Magic 4, frame 4, flags 1, bitrate 4, width 4, height 4, picture hash 4, two luma bytes and
// filler length 4 add up to 31. The filler follows, then 4 bytes of CRC and the stop byte, the "+
// 5" used below.
constexpr std::size_t FIXED = 31;  // magic .. filler length
constexpr std::uint8_t STOP_BIT = 0x80;

// NAL headers.
constexpr std::uint8_t HEVC_VPS = 32, HEVC_SPS = 33, HEVC_PPS = 34, HEVC_IDR = 19, HEVC_TRAIL = 1;
constexpr std::uint8_t AVC_SPS = 7, AVC_PPS = 8, AVC_IDR = 5, AVC_SLICE = 1;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { wire::append(out, v); }
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) { return wire::get<std::uint32_t>(bytes, at); }

// Writes a 4-byte start code and the header. HEVC has two bytes, with the type in bits 1 to 6 and
// a second byte for layer 0 and temporal id 0: an IDR gives 26 01. H.264 has one byte, with the
// reference bits at their highest: an IDR gives 65.
void put_nal_header(std::vector<std::uint8_t>& out, bool hevc, std::uint8_t type) {
  out.insert(out.end(), {0, 0, 0, 1});
  if (hevc) {
    out.push_back(static_cast<std::uint8_t>(type << 1));
    out.push_back(1);
  } else {
    out.push_back(static_cast<std::uint8_t>(0x60 | type));
  }
}

// Emulation prevention: no start code can appear inside a NAL unit's payload.
void put_escaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rbsp) {
  int zeros = 0;
  for (const std::uint8_t b : rbsp) {
    // After two zeros, a byte of 0 to 3 gets a 3 in front: 00 00 01 becomes 00 00 03 01. The 3
    // itself needs it too, or the reader would drop a genuine 3 as an escape.
    if (zeros == 2 && b <= 3) {
      out.push_back(3);
      // The inserted byte breaks the run, so four zeros become 00 00 03 00 00.
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// Reverses put_escaped. Returns nothing when two zeros are followed by 0, 1 or 2, a sequence the
// escaping never produces.
std::optional<std::vector<std::uint8_t>> unescape(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size());
  int zeros = 0;
  for (const std::uint8_t b : payload) {
    if (zeros == 2) {
      if (b == 3) {
        zeros = 0;
        continue;
      }
      if (b <= 2) return std::nullopt;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// One NAL unit as a view into the caller's bytes, valid as long as they are.
struct Nal {
  std::uint8_t type = 0;
  std::span<const std::uint8_t> payload;  // after the header, escaped
};

// NAL units between 3-byte start codes; trailing zeros belong to the next start code.
std::vector<Nal> split(std::span<const std::uint8_t> unit, bool hevc) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= unit.size(); ++i) {
    // The start recorded is the byte after the code. Together with the loop's own step, the extra
    // 2 moves past the whole code.
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) starts.push_back(i + 3), i += 2;
  }
  std::vector<Nal> nals;
  const std::size_t header = hevc ? 2 : 1;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The unit ends where the next 3-byte code begins. Zeros before that point are trimmed, which
    // also removes the leading zero of a 4-byte code. No payload is lost, because the units built
    // here end in the nonzero stop byte.
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size();
    while (end > starts[k] && unit[end - 1] == 0) --end;
    // Too short to hold a header, for instance two start codes in a row; skipped rather than
    // reported.
    if (end - starts[k] < header) continue;
    const std::uint8_t first = unit[starts[k]];
    nals.push_back({static_cast<std::uint8_t>(hevc ? (first >> 1) & 0x3F : first & 0x1F),
                    unit.subspan(starts[k] + header, end - starts[k] - header)});
  }
  return nals;
}

}  // namespace

// The inversion on entry undoes the one on return, so passing an earlier result as `crc` continues
// that checksum over further bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Eight tables, eight bytes a step ("slicing by 8"): the same CRC at several times the pace.
  static const auto TABLES = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
      // Table k holds the effect of a byte followed by k zero bytes. That lets the eight bytes of
      // a step be looked up separately and combined with XOR.
      for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
  }();
  const auto& t = TABLES;
  crc = ~crc;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    // The running CRC mixes into the first four bytes only. The earliest byte uses table 7, since
    // seven more bytes follow it in the step.
    const std::uint32_t low = crc ^ get_u32(bytes, i), high = get_u32(bytes, i + 4);
    crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
          t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
  }
  for (; i < bytes.size(); ++i) crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t picture_hash(std::span<const std::uint8_t> bytes) {
  // Eight lanes over interleaved words: eight independent multiply chains run at once.
  constexpr std::size_t LANES = 8;
  std::uint64_t lanes[LANES];
  for (std::size_t k = 0; k < LANES; ++k) lanes[k] = k;
  // The length seeds the first lane, so inputs of different sizes start from different states.
  lanes[0] = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 * LANES <= bytes.size(); i += 8 * LANES) {
    for (std::size_t k = 0; k < LANES; ++k) {
      std::uint64_t word;
      // memcpy reads the word without requiring the picture's bytes to be aligned.
      std::memcpy(&word, bytes.data() + i + 8 * k, 8);
      lanes[k] = (lanes[k] ^ word) * 0x9E3779B97F4A7C15ull;
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  std::uint64_t h = lanes[0];
  for (std::size_t k = 1; k < LANES; ++k) h = (h ^ lanes[k]) * 0x100000001B3ull, h ^= h >> 29;
  // The fewer than 64 bytes left after the last full block are folded in one at a time.
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Each set carries the magic, width and height; the HEVC SPS has its codec fields in front of
// them. The type that check_unit looks for, VPS or SPS, comes first.
std::vector<std::uint8_t> parameter_sets(bool hevc, std::uint32_t width, std::uint32_t height, bool full_colour) {
  std::vector<std::uint8_t> rbsp(MAGIC.begin(), MAGIC.end());
  put_u32(rbsp, width);
  put_u32(rbsp, height);
  rbsp.push_back(STOP_BIT);
  // No sub-layers, general_profile_idc, eleven bytes of flags and level, then
  // sps_seq_parameter_set_id 0 and chroma_format_idc as Exp-Golomb codes: 1 010 (4:2:0) or
  // 1 00100 (4:4:4).
  std::vector<std::uint8_t> sps{0x01, static_cast<std::uint8_t>(full_colour ? 4 : 1), 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A,
                                0, static_cast<std::uint8_t>(full_colour ? 0x92 : 0xA8)};
  sps.insert(sps.end(), rbsp.begin(), rbsp.end());
  std::vector<std::uint8_t> out;
  const auto types = hevc ? std::vector<std::uint8_t>{HEVC_VPS, HEVC_SPS, HEVC_PPS}
                          : std::vector<std::uint8_t>{AVC_SPS, AVC_PPS};
  for (const std::uint8_t type : types) {
    put_nal_header(out, hevc, type);
    put_escaped(out, hevc && type == HEVC_SPS ? sps : rbsp);
  }
  return out;
}

std::vector<std::uint8_t> make_unit(const UnitInfo& info, std::size_t size, bool with_parameter_sets) {
  std::vector<std::uint8_t> out;
  // A frame that is not a keyframe gets no parameter sets, whatever the flag says.
  if (info.keyframe && with_parameter_sets) out = parameter_sets(info.hevc, info.width, info.height, info.full_colour);
  // Room for the start code and header (up to 6 bytes), the fixed fields, and CRC plus stop byte.
  // With no parameter sets the overhead is 42, so a size of 1000 gives 958 bytes of filler. Escape
  // bytes come on top, and a size below the overhead gives no filler.
  const std::size_t overhead = out.size() + 6 + FIXED + 5;
  const auto filler = static_cast<std::uint32_t>(size > overhead ? size - overhead : 0);

  std::vector<std::uint8_t> rbsp(MAGIC.begin(), MAGIC.end());
  rbsp.reserve(FIXED + filler + 5);
  put_u32(rbsp, info.frame);
  rbsp.push_back(static_cast<std::uint8_t>((info.keyframe ? 1 : 0) | (info.hevc ? 2 : 0)));
  put_u32(rbsp, info.bitrate);
  put_u32(rbsp, info.width);
  put_u32(rbsp, info.height);
  put_u32(rbsp, info.picture_hash);
  rbsp.push_back(info.luma_min);
  rbsp.push_back(info.luma_max);
  put_u32(rbsp, filler);
  // Filler that differs per frame, so a misplaced shard shows in the CRC.
  std::uint32_t x = info.frame * 2654435761u + 1;
  const std::size_t at = rbsp.size();
  rbsp.resize(at + filler);
  for (std::uint8_t& byte : std::span(rbsp).subspan(at)) {
    // A xorshift step per byte. The sequence depends only on the frame number, so the same input
    // builds the same unit.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  // The CRC is computed before it is appended and covers everything from the magic to the end of
  // the filler.
  put_u32(rbsp, crc32(rbsp));
  rbsp.push_back(STOP_BIT);

  const std::uint8_t type = info.hevc ? (info.keyframe ? HEVC_IDR : HEVC_TRAIL) : (info.keyframe ? AVC_IDR : AVC_SLICE);
  put_nal_header(out, info.hevc, type);
  out.reserve(out.size() + rbsp.size() + rbsp.size() / 64);
  put_escaped(out, rbsp);
  return out;
}

Result<UnitInfo> check_unit(std::span<const std::uint8_t> unit, bool hevc) {
  UnitInfo info;
  std::optional<Nal> slice;
  for (const Nal& nal : split(unit, hevc)) {
    const bool is_slice = hevc ? nal.type == HEVC_IDR || nal.type == HEVC_TRAIL : nal.type == AVC_IDR || nal.type == AVC_SLICE;
    if (is_slice) {
      if (slice) return fail("more than one slice");
      slice = nal;
    } else if (!slice && nal.type == (hevc ? HEVC_VPS : AVC_SPS)) {
      info.parameter_sets = true;
    }
  }
  if (!slice) return fail("no slice");
  const auto rbsp = unescape(slice->payload);
  if (!rbsp) return fail("start code inside a slice");
  const auto& b = *rbsp;
  // The minimum size makes the fixed-offset reads below valid, including the filler length at 27.
  if (b.size() < FIXED + 5 || !std::equal(MAGIC.begin(), MAGIC.end(), b.begin())) return fail("not a stand-in slice");
  const std::uint32_t filler = get_u32(b, 27);
  // The size must match exactly. This also proves that the CRC lies inside the buffer before it is
  // read.
  if (b.size() != FIXED + std::size_t{filler} + 5 || b.back() != STOP_BIT) return fail("slice length does not match");
  const std::size_t body = FIXED + filler;
  if (get_u32(b, body) != crc32(std::span(b).first(body))) return fail("slice CRC does not match");

  // These offsets follow the order in which make_unit writes the fields.
  info.frame = get_u32(b, 4);
  info.keyframe = (b[8] & 1) != 0;
  info.hevc = (b[8] & 2) != 0;
  info.bitrate = get_u32(b, 9);
  info.width = get_u32(b, 13);
  info.height = get_u32(b, 17);
  info.picture_hash = get_u32(b, 21);
  info.luma_min = b[25];
  info.luma_max = b[26];
  // The record is compared with what the caller expects and with the NAL type, since the CRC
  // covers the slice's contents but not its header.
  if (info.hevc != hevc) return fail("wrong codec");
  if (info.keyframe != (slice->type == (hevc ? HEVC_IDR : AVC_IDR))) return fail("keyframe flag does not match the slice type");
  if (info.keyframe && !info.parameter_sets) return fail("keyframe without parameter sets");
  return info;
}

// A refused frame leaves the chain as it was. After frame 5, frame 7 fails and so does 8; a
// keyframe of any number starts the chain again.
Status ReferenceChain::accept(const UnitInfo& info) {
  if (info.keyframe) {
    last_ = info.frame;
    return ok();
  }
  if (!last_) return fail(fmt::format("frame {} without a keyframe before it", info.frame));
  if (info.frame != *last_ + 1) return fail(fmt::format("frame {} does not follow frame {}", info.frame, *last_));
  last_ = info.frame;
  return ok();
}

}  // namespace zepa::host::sim
