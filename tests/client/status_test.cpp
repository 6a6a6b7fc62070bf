/*
 * Pins the exact text of the status messages, both the @ lines with their key=value fields and the
 * sentences written for people. A change in spacing, field order or rounding fails here.
 */
#include "client/status.hpp"

#include <gtest/gtest.h>

namespace zepa::client::status {
namespace {

// Fractions are fixed-point: a general format would print 6e+01 for 59.96.
TEST(StatusTexts, NumbersUseFixedDecimals) {
  // With no decimals 59.96 becomes 60, and with one 19.96 becomes 20.0. 2.25 is exact in binary
  // and lies halfway, so it rounds to the even digit: 2.2, not 2.3.
  EXPECT_EQ(stats({59.96, 19.96, -1.0, 2.25, 0.5, 3, "HEVC 4:4:4"}),
            "@stats fps=60 mbps=20.0 latency=-1.0 decode=2.2 net=0.5 lost=3 codec=HEVC 4:4:4");
  EXPECT_EQ(rate(12.34, 2, 15), "@rate mbps=12.3 lost=2 queue=15");
  EXPECT_EQ(title({1920, 1080, "HEVC", 59.96, 19.96, "12.3 ms", 2.25, 0.5, 4, 1}),
            "ZEPA  1920x1080 HEVC  60 fps  20.0 Mbps  |  capture-to-screen 12.3 ms  (decode 2.2 ms, network 0.5 ms)  "
            "lost 4  repaired 1");
}

TEST(StatusTexts, SessionLines) {
  EXPECT_EQ(connected(4096, 122, 100, 20), "@connected w=4096 h=122 fps=100 mbps=20");
  EXPECT_EQ(banner(4096, 122, 100, 20), "Connected (encrypted): 4096x122 @ 100 fps, 20 Mbps");
  EXPECT_EQ(hotkeys('Q', 'F', 'M', 'S', 'Z'),
            "Hotkeys: Ctrl+Alt+Shift + Q quit | F fullscreen | M game-mouse mode | S next screen | Z free / take mouse "
            "and keyboard");
  EXPECT_EQ(found("Den PC", "192.168.1.5"), "Found \"Den PC\" at 192.168.1.5");
  EXPECT_EQ(choice(2, "Den PC", "192.168.1.5"), "  2) Den PC  (192.168.1.5)");
  EXPECT_EQ(bad_address("no such"), "cannot understand address \"no such\"");
  EXPECT_EQ(keytest(91, true), "@keytest vk=91 up=1");
  // The bool is printed as a word here, while keytest prints it as 1.
  EXPECT_EQ(cursor_debug(32, 32, 1, 2, 100, 48, 48, false), "[cursor] 32x32 hot 1,2 opaque 100 -> 48x48 handle false");
}

}  // namespace
}  // namespace zepa::client::status
