/*
 * Pins the control codes and the byte layout of the requests and replies exchanged with the
 * virtual gamepad bus. The expected values are written out as literal bytes, so a change in field
 * order, padding or size shows up without a driver.
 */
#include "host/input/vigem.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zepa::host::vigem {
namespace {

// Requests are arrays of different lengths; copying them into vectors lets each be compared with a
// plain byte list.
template <std::size_t N>
std::vector<std::uint8_t> bytes(const std::array<std::uint8_t, N>& array) {
  return {array.begin(), array.end()};
}

// The codes follow Windows' CTL_CODE layout: device type from bit 16, access from bit 14, function
// from bit 2, method in the low two bits. 0x2AA004 is device 0x2A, write access, function 0x801,
// buffered; 0x2AE804 has both access bits set.
TEST(ViGEmInterface, ControlCodesAreTheBusExtendersBufferedOnes) {
  const struct {
    const char* name;
    std::uint32_t code, expected;
  } cases[] = {
      {"plug in", IOCTL_PLUGIN_TARGET, 0x2AA004},
      {"unplug", IOCTL_UNPLUG_TARGET, 0x2AA008},
      {"check version", IOCTL_CHECK_VERSION, 0x2AA00C},
      {"wait until ready", IOCTL_WAIT_DEVICE_READY, 0x2AA010},
      {"request notification (read and write)", IOCTL_XUSB_REQUEST_NOTIFICATION, 0x2AE804},
      {"submit report", IOCTL_XUSB_SUBMIT_REPORT, 0x2AA808},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, c.expected);
  }
}

TEST(ViGEmInterface, RequestsCarryTheirSizeSerialAndFields) {
  EXPECT_EQ(bytes(check_version_request()), (std::vector<std::uint8_t>{8, 0, 0, 0, 1, 0, 0, 0}));
  // An Xbox 360 wired target (type 0) as 045E:028E.
  EXPECT_EQ(bytes(plugin_request(0x0102)),
            (std::vector<std::uint8_t>{16, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x5E, 0x04, 0x8E, 0x02}));
  EXPECT_EQ(bytes(unplug_request(3)), (std::vector<std::uint8_t>{8, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(bytes(wait_ready_request(3)), (std::vector<std::uint8_t>{8, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(bytes(notification_request(4)), (std::vector<std::uint8_t>{12, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
  const input::PadReport report{0xF00F, 10, 250, -32768, 1, 32767, -2};
  // The size covers itself: 4 for the size, 4 for the serial and 12 for the report.
  EXPECT_EQ(bytes(submit_request(1, report)),
            (std::vector<std::uint8_t>{20, 0, 0, 0, 1, 0, 0, 0, 0x0F, 0xF0, 10, 250, 0x00, 0x80, 0x01, 0x00,
                                       0xFF, 0x7F, 0xFE, 0xFF}));
}

// The serial in bytes 4 to 7 must match the one asked for. Ten bytes include both motor values but
// stop short of the declared 12, so they are refused.
TEST(ViGEmInterface, NotificationsAreReadForTheirOwnTargetOnly) {
  const std::vector<std::uint8_t> reply = {12, 0, 0, 0, 2, 0, 0, 0, 200, 30, 1, 0};
  EXPECT_EQ(parse_notification(reply, 2), (Notification{200, 30, 1}));
  EXPECT_EQ(parse_notification(reply, 3), std::nullopt);
  EXPECT_EQ(parse_notification(std::span(reply).first(10), 2), std::nullopt);
}

}  // namespace
}  // namespace zepa::host::vigem
