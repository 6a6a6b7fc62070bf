// The built-in 4:4:4 sample as an independent decoder's prober reads it.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/video/probe.hpp"
#include "host/diagnostics/sps.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client::video {
namespace {

TEST(BuiltInSample, IsOneFullColourAccessUnitWithFourByteStartCodes) {
  const auto sample = built_in_sample();
  ASSERT_EQ(sample.size(), 172u);
  std::vector<unsigned> types;
  // Looks for 00 00 01 and stops early enough that the header byte at i + 3 can still be read.
  for (std::size_t i = 0; i + 3 < sample.size(); ++i) {
    if (sample[i] != 0 || sample[i + 1] != 0 || sample[i + 2] != 1) continue;
    // Without this check a start code at the very beginning would read before the data.
    ASSERT_GE(i, 1u);
    EXPECT_EQ(sample[i - 1], 0) << "a three-byte start code at " << i;
    // HEVC keeps the NAL unit type in the six bits below the header byte's top bit, so 0x46 gives
    // 35, a delimiter. 32, 33 and 34 are VPS, SPS and PPS.
    types.push_back((sample[i + 3] >> 1) & 0x3F);
  }
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ(std::vector<unsigned>(types.begin(), types.begin() + 4), (std::vector<unsigned>{35, 32, 33, 34}));
  EXPECT_TRUE(types[4] == 19 || types[4] == 20) << types[4];  // IDR
  const auto sps = host::diag::read_sps(sample);
  ASSERT_TRUE(sps);
  // Profile 4 is the range extensions, and chroma format 3 is 4:4:4.
  EXPECT_EQ(sps->profile_idc, 4u);
  EXPECT_EQ(sps->chroma_format_idc, 3u);
}

TEST(BuiltInSample, ReadsAsRangeExtensions444At256x144) {
  test::TempDir dir;
  const std::string path = dir.utf8() + "/sample.hevc";
  const auto sample = built_in_sample();
  ASSERT_TRUE(os::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(sample.data()), sample.size())));
  const std::string command =
      "ffprobe -v error -show_entries stream=profile,pix_fmt,width,height -of csv=p=0 " + path;
  // Needs ffprobe on the PATH; without it the shell's exit status is not 0 and the pclose check
  // fails.
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "Rext,256,144,yuv444p\n");
}

}  // namespace
}  // namespace zepa::client::video
