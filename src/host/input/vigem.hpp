// The ViGEmBus bus driver's published client interface: the device interface it exposes, its
// control codes and the byte layout of each request (all little-endian, natural alignment).
// Only what virtual Xbox 360 wired pads need. The Windows client is in input_win.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "host/input/input.hpp"

namespace zepa::host::vigem {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2, data3;
  std::uint8_t data4[8];
};
// GUID_DEVINTERFACE_BUSENUM_VIGEM
inline constexpr Guid BUS_INTERFACE = {0x96E42B22, 0xF5E9, 0x42F8, {0xB0, 0x43, 0xED, 0x0F, 0x93, 0x2F, 0x01, 0x4F}};

// CTL_CODE of the bus-extender device type with buffered transfers.
constexpr std::uint32_t control_code(std::uint32_t function, std::uint32_t access) {
  constexpr std::uint32_t FILE_DEVICE_BUS_EXTENDER = 0x2A, METHOD_BUFFERED = 0;
  return FILE_DEVICE_BUS_EXTENDER << 16 | access << 14 | function << 2 | METHOD_BUFFERED;
}
inline constexpr std::uint32_t ACCESS_READ = 1, ACCESS_WRITE = 2;
inline constexpr std::uint32_t FUNCTION_BASE = 0x801;
inline constexpr std::uint32_t IOCTL_PLUGIN_TARGET = control_code(FUNCTION_BASE + 0x000, ACCESS_WRITE);
inline constexpr std::uint32_t IOCTL_UNPLUG_TARGET = control_code(FUNCTION_BASE + 0x001, ACCESS_WRITE);
inline constexpr std::uint32_t IOCTL_CHECK_VERSION = control_code(FUNCTION_BASE + 0x002, ACCESS_WRITE);
inline constexpr std::uint32_t IOCTL_WAIT_DEVICE_READY = control_code(FUNCTION_BASE + 0x003, ACCESS_WRITE);
inline constexpr std::uint32_t IOCTL_XUSB_REQUEST_NOTIFICATION =
    control_code(FUNCTION_BASE + 0x200, ACCESS_READ | ACCESS_WRITE);
inline constexpr std::uint32_t IOCTL_XUSB_SUBMIT_REPORT = control_code(FUNCTION_BASE + 0x201, ACCESS_WRITE);

inline constexpr std::uint32_t COMMON_VERSION = 0x0001;
inline constexpr std::uint32_t TARGET_XBOX360_WIRED = 0;
inline constexpr std::uint16_t XBOX360_VENDOR = 0x045E, XBOX360_PRODUCT = 0x028E;
// Serial numbers the bus hands out: the client takes the first free one from 1 up.
inline constexpr std::uint32_t FIRST_SERIAL = 1, LAST_SERIAL = 0xFFFF;

// Size, version.
std::array<std::uint8_t, 8> check_version_request();
// Size, serial, target type, vendor, product.
std::array<std::uint8_t, 16> plugin_request(std::uint32_t serial);
// Size, serial.
std::array<std::uint8_t, 8> unplug_request(std::uint32_t serial);
std::array<std::uint8_t, 8> wait_ready_request(std::uint32_t serial);
// Size, serial, large motor, small motor, LED number, padding: also the reply's buffer.
std::array<std::uint8_t, 12> notification_request(std::uint32_t serial);
// Size, serial, then the report: buttons, left and right trigger, four stick axes.
std::array<std::uint8_t, 20> submit_request(std::uint32_t serial, const input::PadReport& report);

struct Notification {
  std::uint8_t large_motor = 0, small_motor = 0, led = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};
// The completed notification for this serial; nothing when short or for another target.
std::optional<Notification> parse_notification(std::span<const std::uint8_t> reply, std::uint32_t serial);

}  // namespace zepa::host::vigem
