/*
 * Fits by comparing cross products in 64 bits, which avoids fractions and overflow. For 1920 x
 * 1080 into 1280 x 1024, 1382400 < 1966080, so the width stays 1280, the height is 720 and top is
 * 152.
 */
#include "d3d/geometry.hpp"

namespace zepa::d3d {

Rect fit_rect(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) {
    return {0, 0, static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh)};
  }
  const std::uint64_t w64 = dw, h64 = dh;
  std::uint64_t width = 0, height = 0;
  if (std::uint64_t{sh} * dw < std::uint64_t{sw} * dh) {
    width = w64;
    height = w64 * sh / sw;
  } else {
    width = std::uint64_t{sw} * dh / sh;
    height = h64;
  }
  const auto left = static_cast<std::int32_t>((w64 - width) / 2);
  const auto top = static_cast<std::int32_t>((h64 - height) / 2);
  return {left, top, left + static_cast<std::int32_t>(width), top + static_cast<std::int32_t>(height)};
}

}  // namespace zepa::d3d
