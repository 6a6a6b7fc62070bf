// The colour conversion of the video path on the CPU: the reference for what the GPU passes
// compute (BT.709, limited range) and the converter of the native build.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "d3d/geometry.hpp"

namespace zepa::d3d {

struct Yuv {
  std::uint8_t y = 0, u = 0, v = 0;
  friend bool operator==(const Yuv&, const Yuv&) = default;
};

// Limited-range black: what the letterbox bars and a missing target encode as.
inline constexpr Yuv BLACK_YUV{16, 128, 128};

// Y = 0.2126 R + 0.7152 G + 0.0722 B, U = (B - Y) / 1.8556, V = (R - Y) / 1.5748 on 0..1
// values, written as 16 + 219 Y, 128 + 224 U, 128 + 224 V rounded to the nearest byte.
Yuv rgb_to_yuv709(std::uint8_t r, std::uint8_t g, std::uint8_t b);

enum class PixelFormat : std::uint8_t {
  Bgra,  // 4 bytes per pixel: B, G, R, A (the desktop's format)
  Nv12,  // a Y plane, then one interleaved U, V pair per 2 x 2 block (sizes rounded up)
  Ayuv,  // 4 bytes per pixel: V, U, Y, A (4:4:4)
};

// A picture in system memory: the desktop copy and the encoder inputs of the native build.
struct Picture {
  PixelFormat format = PixelFormat::Bgra;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// A black picture of that size (BGRA black is 0, 0, 0 with alpha 255).
Picture make_picture(PixelFormat format, std::uint32_t width, std::uint32_t height);
void paint_black(Picture& picture);
// The first byte of the Y plane at (x, y) of an NV12 or AYUV picture.
std::uint8_t luma_at(const Picture& picture, std::uint32_t x, std::uint32_t y);

// One converter pass: the `crop` part of a BGRA source scaled (nearest pixel centre) into the
// `dest` part of `out`, everything else of `out` black, converted to `out`'s format.
// Rectangles are clipped to their pictures; an empty one leaves `out` all black.
// Up to 8 threads share a large picture's rows (the caller's among them).
void convert(const Picture& source, Rect crop, Picture& out, Rect dest);
// The same pass over only the output rows whose source row changed (for NV12 whole 2 x 2 block
// rows): `changed` holds a flag per source row, rows past its end count as changed. The rest
// of `out` keeps what an earlier pass with the same rectangles wrote.
void convert_changed(const Picture& source, Rect crop, Picture& out, Rect dest, std::span<const std::uint8_t> changed);

}  // namespace zepa::d3d
