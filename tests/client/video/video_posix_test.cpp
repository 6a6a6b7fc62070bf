// The native stand-in decoder: it refuses what a real decoder could not show.
#include "client/video/video.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_unit.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client::video {
namespace {

// Only the frame number and the keyframe flag vary, since the reference chain is what the steps
// below exercise.
std::vector<std::uint8_t> unit(std::uint32_t frame, bool key) {
  host::sim::UnitInfo info;
  info.frame = frame;
  info.keyframe = key;
  info.width = 1280;
  info.height = 720;
  return host::sim::make_unit(info, 3000, true);
}

TEST(StandInDecoder, ChecksEachUnitAndItsReferenceChain) {
  test::TempDir temp;
  const std::string log = (temp.path() / "video.log").string();
  // Set before the decoder is created, so that its first line lands in this log too.
  const test::EnvGuard guard("ZEPA_SIM_VIDEO_LOG", log);
  auto video = Video::create(0, 1280, 720, 60, 1000, 1000);
  ASSERT_TRUE(video);
  auto corrupted = unit(2, false);
  // One flipped bit is enough for a refusal. The intact frame 2 is still accepted afterwards, so a
  // refused unit does not move the chain on.
  corrupted[corrupted.size() / 2] ^= 1;
  struct Step {
    std::vector<std::uint8_t> unit;
    bool ok;
  } steps[] = {
      {unit(1, false), false},  // no keyframe yet
      {unit(1, true), true},
      {corrupted, false},
      {unit(2, false), true},
      {unit(4, false), false},  // frame 3 is missing
      {unit(5, true), true},
      {unit(6, false), true},
  };
  for (const Step& step : steps) {
    const auto presented = (*video)->decode(step.unit, 0, false);
    EXPECT_EQ(presented.has_value(), step.ok);
    if (presented) {
      EXPECT_EQ(*presented, 1u);
    }
  }
  EXPECT_TRUE((*video)->resize(0, 0));
  EXPECT_TRUE((*video)->resize(1920, 1080));
  // Destroys the decoder before its log is read.
  video->reset();
  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // One line for the decoder, seven for the steps and one for the second resize; the resize to 0x0
  // is accepted but writes none.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "decoder h264");
  EXPECT_EQ(lines[1].rfind("error ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("decode frame=1 key=1 ", 0), 0u);
  // 1280x720 in 1000x1000 is 562.5 high, cut to 562; the top is (1000 - 562) / 2 = 219 and the
  // bottom 219 + 562 = 781.
  EXPECT_NE(lines[2].find("rect=0,219,1000,781"), std::string::npos);
  EXPECT_EQ(lines[3].rfind("error ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("decode frame=2 key=0 ", 0), 0u);
  EXPECT_EQ(lines[5].rfind("error ", 0), 0u);
  EXPECT_EQ(lines[8], "resize 1920x1080");
}

}  // namespace
}  // namespace zepa::client::video
