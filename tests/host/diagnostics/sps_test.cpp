#include "host/diagnostics/sps.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"

namespace zepa::host::diag {
namespace {

using test::hex;

// VPS, SPS and PPS of one black 256 x 144 frame, made once with Debian's ffmpeg:
//   ffmpeg -f lavfi -i color=c=black:s=256x144:r=60 -frames:v 1 -pix_fmt yuv420p (or yuv444p)
//          -c:v libx265 -x265-params info=0 -f hevc
const auto X265_420 = hex(
    "0000000140010c01ffff01600000030090000003000003003c9598090000000142010101600000030090000003000003"
    "003ca0080809165959a4932bc05a020000030002000003007810000000014401c172b46240");
const auto X265_444 = hex(
    "0000000140010c01ffff0408000003009e0800000300003c959809000000014201010408000003009e0800000300003c"
    "9001010122cb2b349265780b4040000003004000000f02000000014401c172860c4624");

std::vector<std::uint8_t> with_byte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(Sps, DescribesProfileAndChroma) {
  const std::size_t sps_444 = *find_sps(X265_444);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> unit;
    const char* want;
  };
  const Case cases[] = {
      {"x265 4:2:0", X265_420, "stream says profile_idc 1 (Main), chroma 4:2:0"},
      {"x265 4:4:4", X265_444, "stream says profile_idc 4 (range extensions), chroma 4:4:4"},
      // The rbsp 01 04 00 00 01 ff.. escaped as 00 00 03 01: chroma_format_idc 3 sits at bit
      // 104 only once the 03 is dropped.
      {"emulation prevention", hex("0000014201010400000301ffffffffffffff5a90"),
       "stream says profile_idc 4 (range extensions), chroma 4:4:4"},
      {"sub-layers", with_byte(X265_444, sps_444 + 2, 0x03), "stream says profile_idc 4 (range extensions), chroma ?"},
      {"other profile", with_byte(X265_420, *find_sps(X265_420) + 3, 0x02),
       "stream says profile_idc 2 (other), chroma 4:2:0"},
      {"header only", hex("0000014201"), "stream says profile_idc 0 (other), chroma ?"},
      {"four bytes", hex("00000142"), "no SPS in 4 bytes"},
      {"no SPS", hex("000000014401c172b46240"), "no SPS in 11 bytes"},
      {"empty", {}, "no SPS in 0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_sps(c.unit), c.want);
  }
}

TEST(Sps, FindsTheFirstSpsAfterAThreeByteStartCode) {
  EXPECT_EQ(find_sps(X265_444), 31u);  // a 4-byte start code holds a 3-byte one
  EXPECT_EQ(find_sps(hex("000001430100000142")), 3u);  // a layer bit leaves the type at 33
  EXPECT_FALSE(find_sps(hex("0000014001000001440100")));
}

}  // namespace
}  // namespace zepa::host::diag
