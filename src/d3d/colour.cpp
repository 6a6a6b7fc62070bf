#include "d3d/colour.hpp"

#include <algorithm>
#include <cmath>

namespace zepa::d3d {
namespace {

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

std::size_t picture_size(PixelFormat format, std::uint32_t w, std::uint32_t h) {
  const std::size_t pixels = std::size_t{w} * h;
  if (format != PixelFormat::Nv12) return pixels * 4;
  return pixels + std::size_t{(w + 1) / 2} * ((h + 1) / 2) * 2;
}

Rect clip(Rect r, std::uint32_t w, std::uint32_t h) {
  r.left = std::clamp(r.left, 0, static_cast<std::int32_t>(w));
  r.right = std::clamp(r.right, r.left, static_cast<std::int32_t>(w));
  r.top = std::clamp(r.top, 0, static_cast<std::int32_t>(h));
  r.bottom = std::clamp(r.bottom, r.top, static_cast<std::int32_t>(h));
  return r;
}

}  // namespace

Yuv rgb_to_yuv709(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
  const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double u = (b - y) / 1.8556;
  const double v = (r - y) / 1.5748;
  return {to_byte(16 + 219 * y), to_byte(128 + 224 * u), to_byte(128 + 224 * v)};
}

Picture make_picture(PixelFormat format, std::uint32_t width, std::uint32_t height) {
  Picture p{format, width, height, std::vector<std::uint8_t>(picture_size(format, width, height))};
  paint_black(p);
  return p;
}

void paint_black(Picture& p) {
  auto& b = p.bytes;
  switch (p.format) {
    case PixelFormat::Bgra:
      for (std::size_t i = 0; i + 3 < b.size(); i += 4) b[i] = b[i + 1] = b[i + 2] = 0, b[i + 3] = 255;
      break;
    case PixelFormat::Ayuv:
      for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
        b[i] = BLACK_YUV.v, b[i + 1] = BLACK_YUV.u, b[i + 2] = BLACK_YUV.y, b[i + 3] = 255;
      }
      break;
    case PixelFormat::Nv12: {
      const std::size_t luma = std::size_t{p.width} * p.height;
      std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(luma), BLACK_YUV.y);
      std::fill(b.begin() + static_cast<std::ptrdiff_t>(luma), b.end(), BLACK_YUV.u);
      break;
    }
  }
}

std::uint8_t luma_at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = std::size_t{y} * p.width + x;
  return p.format == PixelFormat::Nv12 ? p.bytes[i] : p.bytes[i * 4 + 2];
}

void convert(const Picture& source, Rect crop, Picture& out, Rect dest) {
  paint_black(out);
  crop = clip(crop, source.width, source.height);
  dest = clip(dest, out.width, out.height);
  if (crop.width() <= 0 || crop.height() <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
  if (source.format != PixelFormat::Bgra || out.format == PixelFormat::Bgra) return;

  // Source column of every destination column, sampled at pixel centres.
  std::vector<std::int32_t> columns(static_cast<std::size_t>(dest.width()));
  for (std::int32_t x = 0; x < dest.width(); ++x) {
    columns[static_cast<std::size_t>(x)] =
        crop.left + static_cast<std::int32_t>((2 * std::int64_t{x} + 1) * crop.width() / (2 * std::int64_t{dest.width()}));
  }
  const std::uint32_t w = out.width;
  const std::size_t luma_size = std::size_t{w} * out.height;
  const std::uint32_t chroma_w = (w + 1) / 2;
  // NV12 chroma is the mean of the block's converted pixels; summed here, divided below.
  std::vector<std::uint32_t> sums;
  std::vector<std::uint8_t> counts;
  if (out.format == PixelFormat::Nv12) {
    sums.assign(std::size_t{chroma_w} * ((out.height + 1) / 2) * 2, 0);
    counts.assign(sums.size() / 2, 0);
  }
  for (std::int32_t dy = 0; dy < dest.height(); ++dy) {
    const std::int32_t sy =
        crop.top + static_cast<std::int32_t>((2 * std::int64_t{dy} + 1) * crop.height() / (2 * std::int64_t{dest.height()}));
    const std::uint8_t* row = source.bytes.data() + std::size_t(sy) * source.width * 4;
    const auto oy = static_cast<std::uint32_t>(dest.top + dy);
    for (std::int32_t dx = 0; dx < dest.width(); ++dx) {
      const std::uint8_t* px = row + std::size_t(columns[static_cast<std::size_t>(dx)]) * 4;
      const Yuv c = rgb_to_yuv709(px[2], px[1], px[0]);
      const auto ox = static_cast<std::uint32_t>(dest.left + dx);
      const std::size_t i = std::size_t{oy} * w + ox;
      if (out.format == PixelFormat::Ayuv) {
        std::uint8_t* o = out.bytes.data() + i * 4;
        o[0] = c.v, o[1] = c.u, o[2] = c.y, o[3] = 255;
      } else {
        out.bytes[i] = c.y;
        const std::size_t block = std::size_t{oy / 2} * chroma_w + ox / 2;
        sums[block * 2] += c.u;
        sums[block * 2 + 1] += c.v;
        ++counts[block];
      }
    }
  }
  // Blocks on the picture's edge mix converted pixels with black ones.
  for (std::size_t block = 0; block < counts.size(); ++block) {
    if (counts[block] == 0) continue;
    const std::uint32_t black = 4u - counts[block];
    out.bytes[luma_size + block * 2] = static_cast<std::uint8_t>((sums[block * 2] + black * 128 + 2) / 4);
    out.bytes[luma_size + block * 2 + 1] = static_cast<std::uint8_t>((sums[block * 2 + 1] + black * 128 + 2) / 4);
  }
}

}  // namespace zepa::d3d
