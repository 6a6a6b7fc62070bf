/*
 * Builds the byte buffers for ViGEmBus requests and parses the notification reply; it does no
 * device I/O itself. Each builder starts from `header`, and the pad-specific fields are then
 * written behind those first eight bytes.
 */
#include "host/input/vigem.hpp"

#include "core/wire.hpp"

namespace zepa::host::vigem {
namespace {

using wire::get;
using wire::put;

// Every request opens with its own size and, but for the version check, the target's serial.
template <std::size_t N>
std::array<std::uint8_t, N> header(std::uint32_t second) {
  // Zero-filled first, so bytes a builder leaves alone, such as the motor and LED fields of
  // `notification_request`, go out as zero.
  std::array<std::uint8_t, N> out{};
  // `N` is both the array's length and the size field, so the two cannot disagree.
  put<std::uint32_t>(out, 0, static_cast<std::uint32_t>(N));
  put<std::uint32_t>(out, 4, second);
  return out;
}

}  // namespace

std::array<std::uint8_t, 8> check_version_request() { return header<8>(COMMON_VERSION); }

std::array<std::uint8_t, 16> plugin_request(std::uint32_t serial) {
  auto out = header<16>(serial);
  put<std::uint32_t>(out, 8, TARGET_XBOX360_WIRED);
  put<std::uint16_t>(out, 12, XBOX360_VENDOR);
  put<std::uint16_t>(out, 14, XBOX360_PRODUCT);
  return out;
}

std::array<std::uint8_t, 8> unplug_request(std::uint32_t serial) { return header<8>(serial); }

std::array<std::uint8_t, 8> wait_ready_request(std::uint32_t serial) { return header<8>(serial); }

std::array<std::uint8_t, 12> notification_request(std::uint32_t serial) { return header<12>(serial); }

std::array<std::uint8_t, 20> submit_request(std::uint32_t serial, const input::PadReport& report) {
  auto out = header<20>(serial);
  put<std::uint16_t>(out, 8, report.buttons);
  out[10] = report.left_trigger;
  out[11] = report.right_trigger;
  put<std::int16_t>(out, 12, report.left_x);
  put<std::int16_t>(out, 14, report.left_y);
  put<std::int16_t>(out, 16, report.right_x);
  put<std::int16_t>(out, 18, report.right_y);
  return out;
}

std::optional<Notification> parse_notification(std::span<const std::uint8_t> reply, std::uint32_t serial) {
  // The length test must come first because `get` reads bytes 4 to 7. Eleven bytes suffice: eight
  // of header and three values, without the trailing padding.
  if (reply.size() < 11 || get<std::uint32_t>(reply, 4) != serial) return std::nullopt;
  return Notification{reply[8], reply[9], reply[10]};
}

}  // namespace zepa::host::vigem
