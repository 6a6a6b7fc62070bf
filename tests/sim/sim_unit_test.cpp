/*
 * Builds simulated H.264 and HEVC video units from a description and reads them back through a
 * checker that must recover the same description or name the damage. Most tests take an info_of
 * result, turn it into bytes with make_unit and pass them to check_unit, intact or deliberately
 * spoiled. The last test needs no bytes: it hands descriptions straight to a ReferenceChain, which
 * decides whether a frame can follow the one before.
 */
#include "sim/sim_unit.hpp"

#include <gtest/gtest.h>

#include "host/video/shards.hpp"

namespace zepa::host::sim {
namespace {

UnitInfo info_of(std::uint32_t frame, bool key, bool hevc) {
  UnitInfo info;
  info.frame = frame, info.keyframe = key, info.hevc = hevc, info.bitrate = 20'000'000;
  info.width = 1920, info.height = 1080, info.picture_hash = 0x00000100, info.luma_min = 16, info.luma_max = 235;
  return info;
}

TEST(SimUnit, Crc32MatchesZlib) {
  // These nine digits are the customary check input for CRC-32, and 0xCBF43926 is the well-known
  // result.
  const std::string text = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(SimUnit, UnitsRoundTripThroughTheCheck) {
  for (const bool hevc : {false, true}) {
    for (const bool key : {false, true}) {
      SCOPED_TRACE(testing::Message() << (hevc ? "hevc" : "h264") << (key ? " key" : ""));
      // Frame 0x00010000 puts 00 00 01 into the slice: it must be escaped.
      const UnitInfo want = info_of(0x00010000, key, hevc);
      const auto unit = make_unit(want, 5000, true);
      EXPECT_NEAR(static_cast<double>(unit.size()), 5000.0, 50.0);
      EXPECT_EQ(stream::has_parameter_sets(unit, hevc), key);
      const auto got = check_unit(unit, hevc);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->frame, want.frame);
      EXPECT_EQ(got->keyframe, key);
      EXPECT_EQ(got->bitrate, want.bitrate);
      EXPECT_EQ(got->picture_hash, want.picture_hash);
      EXPECT_EQ(got->luma_max, 235);
      EXPECT_EQ(got->parameter_sets, key);
    }
  }
}

TEST(SimUnit, CheckFindsDamage) {
  const auto good = make_unit(info_of(5, true, true), 3000, true);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> unit;
    bool hevc;
    const char* message;
  };
  auto flipped = good;
  flipped[2000] ^= 0x10;
  auto cut = good;
  // The unit is about 3000 bytes long, so this takes off its tail, and the length check must
  // answer rather than the CRC check.
  cut.resize(2400);
  const auto bare_key = make_unit(info_of(5, true, true), 3000, false);
  auto with_header = parameter_sets(true, 1920, 1080, false);
  with_header.insert(with_header.end(), bare_key.begin(), bare_key.end());
  // A null message marks a unit that must pass. Elsewhere the exact text matters, because it shows
  // which check refused the unit.
  const Case cases[] = {
      {"one bit flipped", flipped, true, "slice CRC does not match"},
      {"cut short", cut, true, "slice length does not match"},
      {"wrong codec", good, false, "no slice"},
      {"keyframe without parameter sets", bare_key, true, "keyframe without parameter sets"},
      {"sequence header in front", with_header, true, nullptr},
      {"nothing", {}, true, "no slice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = check_unit(c.unit, c.hevc);
    if (c.message == nullptr) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

TEST(SimUnit, ReferenceChainNeedsAKeyframeAndNoGaps) {
  ReferenceChain chain;
  EXPECT_FALSE(chain.accept(info_of(3, false, false)));
  EXPECT_TRUE(chain.accept(info_of(4, true, false)));
  EXPECT_TRUE(chain.accept(info_of(5, false, false)));
  const Status gap = chain.accept(info_of(7, false, false));
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().message, "frame 7 does not follow frame 5");
  // A keyframe needs no predecessor, so frame 8 is accepted although the last accepted frame was
  // 5.
  EXPECT_TRUE(chain.accept(info_of(8, true, false)));
}

}  // namespace
}  // namespace zepa::host::sim
