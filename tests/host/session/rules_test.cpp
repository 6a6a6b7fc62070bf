/*
 * Checks the host's rules that depend on nothing but their arguments: stream limits, the choice of
 * a display mode, names, PINs, bit rates and the host id. Most cases stand in tables, one row of
 * inputs with the result expected, and SCOPED_TRACE names the row that failed. The functions are
 * called directly, without a session, a clock or a network.
 */
#include "host/session/rules.hpp"

#include <gtest/gtest.h>

#include "proto/packets.hpp"

namespace zepa::host {
namespace {

// Without HEVC the 8K request shrinks to 3840x2160. 8000x100 gives 122 rows, which fits a height
// first raised to 240 and then scaled by 4096 / 8000: 122.88, cut to an even number. 4:4:4 is
// granted only together with HEVC, so the flag alone changes nothing.
TEST(HostRules, StreamParametersAreClampedAtTheRequestedAspect) {
  const struct {
    std::uint16_t w, h, fps;
    std::uint32_t kbps;
    std::uint8_t flags;
    std::uint32_t out_w, out_h, out_fps, out_kbps;
    bool hevc, full444;
  } cases[] = {
      {8000, 100, 100, 20000, 0, 4096, 122, 100, 20000, false, false},
      {1920, 1080, 10, 500, 0, 1920, 1080, 15, 1000, false, false},
      {0, 0, 0, 0, 0, 320, 240, 15, 1000, false, false},
      {7680, 4320, 240, 400000, proto::HELLO_HEVC, 7680, 4320, 240, 300000, true, false},
      {7680, 4320, 60, 20000, 0, 3840, 2160, 60, 20000, false, false},
      {1921, 1081, 300, 20000, proto::HELLO_HEVC | proto::HELLO_FULL444, 1920, 1080, 240, 20000, true, true},
      {1280, 720, 60, 20000, proto::HELLO_FULL444, 1280, 720, 60, 20000, false, false},
      {65535, 240, 60, 20000, 0, 4096, 64, 60, 20000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << int(c.flags));
    const stream::StreamParams p = stream_params(c.w, c.h, c.fps, c.kbps, c.flags);
    EXPECT_EQ(p.width, c.out_w);
    EXPECT_EQ(p.height, c.out_h);
    EXPECT_EQ(p.fps, c.out_fps);
    EXPECT_EQ(p.kbps, c.out_kbps);
    EXPECT_EQ(p.hevc, c.hevc);
    EXPECT_EQ(p.full444, c.full444);
  }
}

// The rate is the lowest one that reaches the wish, 144 for 120, or else the highest there is, 144
// for 200. 1280x800 gets no mode, as every mode listed is 16:9. 2560x1440 is the current size, and
// a different rate alone causes no switch.
TEST(HostRules, ModeChoiceTakesTheSmallestFittingSizeAndANearRate) {
  const DisplayMode screen[] = {{1920, 1080, 60, 32}, {1920, 1080, 144, 32}, {2560, 1440, 60, 32}, {2560, 1440, 144, 32}};
  const DisplayMode current{2560, 1440, 60, 32};
  const struct {
    std::uint32_t w, h, fps;
    std::optional<std::uint32_t> hz;  // of a 1920x1080 switch
  } cases[] = {{1920, 1080, 120, 144}, {1920, 1080, 200, 144}, {1920, 1080, 60, 60}, {1280, 800, 60, std::nullopt},
               {2560, 1440, 144, std::nullopt}, {1280, 720, 30, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.fps);
    const auto mode = choose_mode(screen, current, c.w, c.h, c.fps);
    ASSERT_EQ(mode.has_value(), c.hz.has_value());
    if (!mode) continue;
    EXPECT_EQ(mode->width, 1920u);
    EXPECT_EQ(mode->height, 1080u);
    EXPECT_EQ(mode->hz, *c.hz);
  }
}

TEST(HostRules, ModeChoiceSkipsOtherColourDepths) {
  const DisplayMode modes[] = {{1920, 1080, 60, 16}, {2560, 1440, 60, 24}, {3840, 2160, 60, 32}};
  // 1920x1080 would fit exactly but has 16 bits, so the larger mode with the current 24 bits wins.
  const auto mode = choose_mode(modes, DisplayMode{1280, 720, 60, 24}, 1920, 1080, 60);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->width, 2560u);
}

// The limit is 32 characters, not bytes: the four-byte emoji counts once, and 31 letters may
// follow it. The bytes C2 85 form the single control character U+0085 and go together.
TEST(HostRules, NamesAreCleanedTrimmedAndCut) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"My PC 2", "My PC 2"},
      {"  \tname\x01\x7f  ", "name"},
      {"\x01\x02", ""},
      {std::string(40, 'a'), std::string(32, 'a')},
      {"\xf0\x9f\x8e\xae" + std::string(40, 'b'), "\xf0\x9f\x8e\xae" + std::string(31, 'b')},
      {"a\xc2\x85z", "az"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_name(c.in), c.out);
  }
}

// Only a computer name that is absent gives ZEPA-PC; one that is present but empty stays empty.
// Cleaning takes the escape character out but leaves the printable "[2J" behind it.
TEST(HostRules, HostNameFallsBackAndIsCleaned) {
  const struct {
    std::string setting;
    std::optional<std::string> computer;
    std::string name;
  } cases[] = {
      {"Den", "OFFICE-PC", "Den"},
      {"", "OFFICE-PC", "OFFICE-PC"},
      {"", "", ""},
      {"", std::nullopt, "ZEPA-PC"},
      // Escape sequences and line ends of a hand-edited settings file never reach a line.
      {"\x1b[2J\rLiving\nRoom", std::nullopt, "[2JLivingRoom"},
      // Bounded, so a discovery reply always fits a datagram.
      {std::string(70000, 'n'), std::nullopt, std::string(32, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host_name(c.setting, c.computer), c.name);
  }
}

// The remainder by 900000 is added to 100000, so 899999 is the last value before the result wraps
// back to 100000.
TEST(HostRules, PinsStayInSixDigits) {
  EXPECT_EQ(pin_from(0), 100000u);
  EXPECT_EQ(pin_from(899999), 999999u);
  EXPECT_EQ(pin_from(900000), 100000u);
  EXPECT_EQ(pin_from(UINT64_MAX), UINT64_MAX % 900000 + 100000);
}

// A zero is a guest without a wish and does not pull the rate to nothing. A wish above the full
// rate cannot raise it.
TEST(HostRules, AppliedRateIsTheSmallestWishUnderTheFullRate) {
  const std::uint32_t none[] = {0, 0}, one[] = {0, 8000}, two[] = {12000, 5000}, high[] = {50000};
  EXPECT_EQ(applied_rate(20000, none), 20000u);
  EXPECT_EQ(applied_rate(20000, one), 8000u);
  EXPECT_EQ(applied_rate(20000, two), 5000u);
  EXPECT_EQ(applied_rate(20000, high), 20000u);
}

// Space around the number and a plus sign are accepted, but one stray byte after the digits voids
// the whole text.
TEST(HostRules, HostIdTextIsTrimmedAndStrict) {
  EXPECT_EQ(parse_host_id(" 42 \n"), 42u);
  EXPECT_EQ(parse_host_id("+42"), 42u);
  EXPECT_FALSE(parse_host_id("forty-two"));
  EXPECT_FALSE(parse_host_id(""));
  EXPECT_FALSE(parse_host_id("42\xff"));
}

}  // namespace
}  // namespace zepa::host
