#include "d3d/colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zepa::d3d {
namespace {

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

namespace {

// Each output is linear in R, G and B: per-channel tables of the formula's terms in 16.16
// fixed point, summed, give the formula's rounded value at a fraction of its cost.
struct Tables {
  std::int32_t y[3][256], u[3][256], v[3][256];
  Tables() {
    constexpr double KR = 0.2126, KG = 0.7152, KB = 0.0722, ONE = 65536.0;
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      const double k[3] = {KR * c, KG * c, KB * c};
      for (int ch = 0; ch < 3; ++ch) {
        const double blue = ch == 2 ? c : 0.0, red = ch == 0 ? c : 0.0;
        // The offsets and the rounding half ride on the red table.
        const double base = ch == 0 ? 0.5 : 0.0;
        y[ch][i] = static_cast<std::int32_t>(std::floor((219 * k[ch] + (ch == 0 ? 16 : 0) + base) * ONE));
        u[ch][i] = static_cast<std::int32_t>(std::floor((224 * (blue - k[ch]) / 1.8556 + (ch == 0 ? 128 : 0) + base) * ONE));
        v[ch][i] = static_cast<std::int32_t>(std::floor((224 * (red - k[ch]) / 1.5748 + (ch == 0 ? 128 : 0) + base) * ONE));
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

std::uint8_t to_byte(std::int32_t fixed) {
  const std::int32_t value = fixed >> 16;
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

Yuv convert_pixel(const Tables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {to_byte(t.y[0][r] + t.y[1][g] + t.y[2][b]), to_byte(t.u[0][r] + t.u[1][g] + t.u[2][b]),
          to_byte(t.v[0][r] + t.v[1][g] + t.v[2][b])};
}

}  // namespace

Yuv rgb_to_yuv709(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return convert_pixel(tables(), r, g, b); }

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
  crop = clip(crop, source.width, source.height);
  dest = clip(dest, out.width, out.height);
  if (crop.width() <= 0 || crop.height() <= 0 || dest.width() <= 0 || dest.height() <= 0 ||
      source.format != PixelFormat::Bgra || out.format == PixelFormat::Bgra) {
    paint_black(out);
    return;
  }
  paint_black(out);  // the bars; the picture is written over it below

  // Source column of every destination column and source row of every destination row,
  // sampled at pixel centres.
  const auto dw = static_cast<std::size_t>(dest.width()), dh = static_cast<std::size_t>(dest.height());
  std::vector<const std::uint8_t*> rows(dh);
  std::vector<std::uint32_t> columns(dw);
  for (std::size_t x = 0; x < dw; ++x) {
    columns[x] = 4 * static_cast<std::uint32_t>(crop.left + (2 * std::int64_t(x) + 1) * crop.width() / (2 * std::int64_t(dw)));
  }
  for (std::size_t y = 0; y < dh; ++y) {
    const auto sy = static_cast<std::size_t>(crop.top + (2 * std::int64_t(y) + 1) * crop.height() / (2 * std::int64_t(dh)));
    rows[y] = source.bytes.data() + sy * source.width * 4;
  }
  const Tables& t = tables();
  const std::size_t w = out.width, left = static_cast<std::size_t>(dest.left), top = static_cast<std::size_t>(dest.top);
  std::uint8_t* const base = out.bytes.data();
  const std::uint32_t* const column = columns.data();

  if (out.format == PixelFormat::Ayuv) {
    for (std::size_t y = 0; y < dh; ++y) {
      const std::uint8_t* const row = rows[y];
      std::uint8_t* o = base + ((top + y) * w + left) * 4;
      for (std::size_t x = 0; x < dw; ++x, o += 4) {
        const std::uint8_t* px = row + column[x];
        const Yuv c = convert_pixel(t, px[2], px[1], px[0]);
        const std::uint32_t packed = c.v | std::uint32_t{c.u} << 8 | std::uint32_t{c.y} << 16 | 0xFF000000u;
        std::memcpy(o, &packed, 4);
      }
    }
    return;
  }

  // NV12: luma per pixel; chroma the mean of a 2 x 2 block's converted pixels, where the
  // block's pixels outside the picture count as black.
  const std::size_t chroma_w = (w + 1) / 2;
  std::uint8_t* const chroma = base + w * out.height;
  const std::size_t y_end = top + dh, x_end = left + dw;
  for (std::size_t by = top / 2; by * 2 < y_end; ++by) {
    std::uint8_t* const block_chroma = chroma + by * chroma_w * 2;
    for (std::size_t bx = left / 2; bx * 2 < x_end; ++bx) {
      std::uint32_t u = 0, v = 0;
      for (std::size_t oy = by * 2; oy < by * 2 + 2; ++oy) {
        const bool row_in = oy >= top && oy < y_end;
        const std::uint8_t* const source_row = row_in ? rows[oy - top] : nullptr;
        std::uint8_t* const luma_row = base + oy * w;
        for (std::size_t ox = bx * 2; ox < bx * 2 + 2; ++ox) {
          if (!row_in || ox < left || ox >= x_end) {
            u += 128, v += 128;
            continue;
          }
          // The conversion written out rather than called: this loop is most of the native
          // build's cost per frame.
          const std::uint8_t* px = source_row + column[ox - left];
          const std::uint8_t r = px[2], g = px[1], b = px[0];
          luma_row[ox] = to_byte(t.y[0][r] + t.y[1][g] + t.y[2][b]);
          u += to_byte(t.u[0][r] + t.u[1][g] + t.u[2][b]);
          v += to_byte(t.v[0][r] + t.v[1][g] + t.v[2][b]);
        }
      }
      block_chroma[bx * 2] = static_cast<std::uint8_t>((u + 2) / 4);
      block_chroma[bx * 2 + 1] = static_cast<std::uint8_t>((v + 2) / 4);
    }
  }
}

}  // namespace zepa::d3d
