// The host's cursor shape as the player shows it: scaled by how large the picture appears in
// the window, resampled with premultiplied alpha, and rebuilt only when the shape or its
// scaled size changed. Pure; the receive thread owns the cache.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zepa::client {

struct CursorImage {
  std::uint32_t width = 0, height = 0;
  std::uint32_t hot_x = 0, hot_y = 0;
  std::vector<std::uint8_t> bgra;  // straight alpha, rows from the top
};

// Width the stream picture (W × H) takes in a client area of cw × ch; cw when any side is 0.
std::uint32_t shown_width(std::uint32_t stream_w, std::uint32_t stream_h, std::uint32_t cw, std::uint32_t ch);

// The shape's size at scale shown / frame width (kept within 0.4 .. 4.0), each side at least 8.
struct ScaledSize {
  std::uint32_t width, height;
};
ScaledSize scaled_size(std::uint32_t w, std::uint32_t h, std::uint32_t shown, std::uint32_t frame_width);

// SipHash-1-3 with zero keys over the pixel count, the pixels and the scaled size.
std::uint64_t shape_hash(std::span<const std::uint8_t> pixels, std::uint32_t nw, std::uint32_t nh);

// Bilinear resampling of w × h BGRA pixels to nw × nh with colour weighted by alpha; output
// pixels of alpha 0.5 or less stay fully transparent. `pixels` holds at least w × h × 4 bytes.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                   std::uint32_t nw, std::uint32_t nh);

// A shape at its scaled size, or nothing when it equals the last one built (the window then
// keeps its cursor). `forget` after a window resize.
class CursorCache {
 public:
  struct Shape {
    std::uint32_t hot_x, hot_y, width, height, frame_width;
    std::span<const std::uint8_t> pixels;  // all pixel bytes of the packet
  };
  bool changed(const Shape& shape, ScaledSize size);
  void forget() { last_hash_ = 0; }

 private:
  std::uint64_t last_hash_ = 0;
};

CursorImage scale_cursor(const CursorCache::Shape& shape, ScaledSize size);

}  // namespace zepa::client
