/*
 * Fits a picture into a window with 64-bit integer products, which 32-bit sides cannot overflow.
 */
#include "client/video/video.hpp"

#include <algorithm>

namespace zepa::client::video {

Rect destination_rect(std::uint32_t pw, std::uint32_t ph, std::uint32_t window_width, std::uint32_t window_height) {
  const std::uint64_t cw = std::max<std::uint32_t>(window_width, 1);
  const std::uint64_t ch = std::max<std::uint32_t>(window_height, 1);
  if (pw == 0 || ph == 0) return {0, 0, static_cast<std::int32_t>(cw), static_cast<std::int32_t>(ch)};
  std::uint64_t width = cw, height = ch;
  // Compares ph/pw with ch/cw without dividing. 1920x1080 in 1000x1000: 1080000 < 1920000, so the
  // width stays 1000, the height is 562 and top is 219.
  if (std::uint64_t{ph} * cw < std::uint64_t{pw} * ch) {
    height = std::uint64_t{ph} * cw / pw;
  } else {
    width = std::uint64_t{pw} * ch / ph;
  }
  const auto left = static_cast<std::int32_t>((cw - width) / 2);
  const auto top = static_cast<std::int32_t>((ch - height) / 2);
  return {left, top, left + static_cast<std::int32_t>(width), top + static_cast<std::int32_t>(height)};
}

}  // namespace zepa::client::video
