/*
 * Turns positions on the encoded frame into desktop pixels, and frame widths into desktop widths,
 * by way of the picture rectangle both share.
 */
#include "host/stream/stream.hpp"

#include <algorithm>

namespace zepa::host::stream {

// With frame width 1920, picture 240..1680 and screen 100..820, x = 32768 gives frame column 960,
// picture column 720 and desktop column 100 + 720 * 720 / 1440 = 460.
std::optional<std::pair<std::int32_t, std::int32_t>> Mapping::to_screen(std::int32_t x, std::int32_t y) const {
  if (!valid || frame_width == 0 || frame_height == 0) return std::nullopt;
  if (picture_right <= picture_left || picture_bottom <= picture_top) return std::nullopt;
  const std::int64_t cx0 = std::clamp(x, 0, 65535), cy0 = std::clamp(y, 0, 65535);
  // x = 65535 gives frame_width itself, one past the last column; the clamp below brings it back
  // inside the picture.
  std::int64_t fx = cx0 * frame_width / 65535;
  std::int64_t fy = cy0 * frame_height / 65535;
  // A position in the black bars lands on the nearest edge pixel of the shared area.
  fx = std::clamp<std::int64_t>(fx, picture_left, std::int64_t{picture_right} - 1) - picture_left;
  fy = std::clamp<std::int64_t>(fy, picture_top, std::int64_t{picture_bottom} - 1) - picture_top;
  const std::int64_t pw = std::max<std::int64_t>(1, std::int64_t{picture_right} - picture_left);
  const std::int64_t ph = std::max<std::int64_t>(1, std::int64_t{picture_bottom} - picture_top);
  const std::int64_t sx = screen_left + fx * (std::int64_t{screen_right} - screen_left) / pw;
  const std::int64_t sy = screen_top + fy * (std::int64_t{screen_bottom} - screen_top) / ph;
  return std::pair{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
}

std::uint32_t Mapping::frame_in_screen_pixels() const {
  const std::int64_t picture = std::max<std::int64_t>(1, std::int64_t{picture_right} - picture_left);
  // Frame 1920, picture 1440 and screen 720 wide give 960.
  const std::int64_t value = std::int64_t{frame_width} * (std::int64_t{screen_right} - screen_left) / picture;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, UINT32_MAX));
}

}  // namespace zepa::host::stream
