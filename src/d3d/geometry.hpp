// Rectangles of the video path and the letterbox rule shared by the host and the player.
#pragma once

#include <cstdint>

namespace zepa::d3d {

// Edges in pixels; right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest rectangle of the source's aspect ratio centred in a destination of dw x dh
// (black bars on two sides). Any zero size gives the whole destination.
Rect fit_rect(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh);

}  // namespace zepa::d3d
