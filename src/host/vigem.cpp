/*
 * Lays out the requests to the ViGEm bus as byte arrays and reads its notification replies;
 * sending them is left to the caller. Each request starts with `header` and puts its own fields at
 * fixed offsets, low byte first, so neither struct padding nor the host's byte order matters.
 */
#include "host/vigem.hpp"

namespace zepa::host::vigem {
namespace {

// Low byte first: 0x1234 becomes 34 12.
void put_u16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened before its shift; a plain byte would be promoted to signed int, where a
// shift by 24 can reach the sign bit.
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Every request opens with its own size and, but for the version check, the target's serial.
template <std::size_t N>
std::array<std::uint8_t, N> header(std::uint32_t second) {
  // Zeroed first, so bytes that no one fills, such as the last four of a notification request, are
  // 0.
  std::array<std::uint8_t, N> out{};
  put_u32(&out[0], N);
  put_u32(&out[4], second);
  return out;
}

}  // namespace

std::array<std::uint8_t, 8> check_version_request() { return header<8>(COMMON_VERSION); }

std::array<std::uint8_t, 16> plugin_request(std::uint32_t serial) {
  auto out = header<16>(serial);
  put_u32(&out[8], TARGET_XBOX360_WIRED);
  put_u16(&out[12], XBOX360_VENDOR);
  put_u16(&out[14], XBOX360_PRODUCT);
  return out;
}

std::array<std::uint8_t, 8> unplug_request(std::uint32_t serial) { return header<8>(serial); }

std::array<std::uint8_t, 8> wait_ready_request(std::uint32_t serial) { return header<8>(serial); }

std::array<std::uint8_t, 12> notification_request(std::uint32_t serial) { return header<12>(serial); }

std::array<std::uint8_t, 20> submit_request(std::uint32_t serial, const input::PadReport& report) {
  auto out = header<20>(serial);
  put_u16(&out[8], report.buttons);
  out[10] = report.left_trigger;
  out[11] = report.right_trigger;
  // The cast keeps a negative axis value's two's complement bits: -1 is sent as FF FF.
  put_u16(&out[12], static_cast<std::uint16_t>(report.left_x));
  put_u16(&out[14], static_cast<std::uint16_t>(report.left_y));
  put_u16(&out[16], static_cast<std::uint16_t>(report.right_x));
  put_u16(&out[18], static_cast<std::uint16_t>(report.right_y));
  return out;
}

std::optional<Notification> parse_notification(std::span<const std::uint8_t> reply, std::uint32_t serial) {
  // The length is tested first, because the serial occupies bytes 4 to 7 and the results bytes 8
  // to 10. A reply for another serial gives nothing.
  if (reply.size() < 11 || get_u32(&reply[4]) != serial) return std::nullopt;
  return Notification{reply[8], reply[9], reply[10]};
}

}  // namespace zepa::host::vigem
