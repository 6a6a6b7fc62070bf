#include "d3d/colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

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
  // U and V of one channel in one word (U times 2^32 plus V): the sum of three gives both
  // sums at once, as V's sum is never negative and below 2^32.
  std::int64_t uv[3][256];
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
        uv[ch][i] = std::int64_t{u[ch][i]} * (std::int64_t{1} << 32) + v[ch][i];
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// No clamp: every colour's sums lie between 16 and 240 (checked over all of them).
std::uint8_t to_byte(std::int32_t fixed) { return static_cast<std::uint8_t>(fixed >> 16); }

// One BGRA pixel.
std::uint8_t luma_of(const Tables& t, const std::uint8_t* px) {
  return to_byte(t.y[0][px[2]] + t.y[1][px[1]] + t.y[2][px[0]]);
}
std::int64_t chroma_of(const Tables& t, const std::uint8_t* px) {
  return t.uv[0][px[2]] + t.uv[1][px[1]] + t.uv[2][px[0]];
}
std::uint8_t u_of(std::int64_t uv) { return to_byte(static_cast<std::int32_t>(uv >> 32)); }
std::uint8_t v_of(std::int64_t uv) { return to_byte(static_cast<std::int32_t>(uv & 0xFFFFFFFF)); }

// One AYUV pixel in memory order: V, U, Y, A.
std::uint32_t ayuv_word(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  return v | std::uint32_t{u} << 8 | std::uint32_t{y} << 16 | 0xFF000000u;
}

Yuv convert_pixel(const Tables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t px[3] = {b, g, r};
  const std::int64_t uv = chroma_of(t, px);
  return {luma_of(t, px), u_of(uv), v_of(uv)};
}

// One pass of convert() over the output rows it writes, which threads share out in bands.
struct Pass {
  const Tables& t = tables();
  Picture& out;
  std::size_t left = 0, top = 0, x_end = 0, y_end = 0;  // the destination rectangle
  std::vector<std::uint32_t> source_y;    // the source row of each destination row
  std::vector<const std::uint8_t*> rows;  // and where it starts
  std::vector<std::uint32_t> columns;     // the source byte offset of each destination column
  std::vector<std::uint32_t> todo;        // the output rows (NV12: block rows) to write

  // Without `changed`, every row.
  Pass(const Picture& source, Rect crop, Picture& picture, Rect dest,
       std::optional<std::span<const std::uint8_t>> changed)
      : out(picture), left(static_cast<std::size_t>(dest.left)), top(static_cast<std::size_t>(dest.top)),
        x_end(static_cast<std::size_t>(dest.right)), y_end(static_cast<std::size_t>(dest.bottom)),
        source_y(y_end - top), rows(y_end - top), columns(x_end - left) {
    // Sampled at pixel centres.
    const std::int64_t dw = dest.width(), dh = dest.height();
    for (std::int64_t x = 0; x < dw; ++x) {
      const auto sx = static_cast<std::uint32_t>(crop.left + (2 * x + 1) * crop.width() / (2 * dw));
      columns[static_cast<std::size_t>(x)] = 4 * sx;
    }
    for (std::int64_t y = 0; y < dh; ++y) {
      const auto sy = static_cast<std::uint32_t>(crop.top + (2 * y + 1) * crop.height() / (2 * dh));
      source_y[static_cast<std::size_t>(y)] = sy;
      rows[static_cast<std::size_t>(y)] = source.bytes.data() + std::size_t{sy} * source.width * 4;
    }
    const std::size_t span = out.format == PixelFormat::Nv12 ? 2 : 1;
    for (std::size_t unit = 0; unit * span < out.height; ++unit) {
      bool write = !changed;
      for (std::size_t y = unit * span; !write && y < std::min<std::size_t>((unit + 1) * span, out.height); ++y) {
        write = y >= top && y < y_end && (source_y[y - top] >= changed->size() || (*changed)[source_y[y - top]] != 0);
      }
      if (write) todo.push_back(static_cast<std::uint32_t>(unit));
    }
  }

  const std::uint8_t* source_row(std::size_t y) const { return y >= top && y < y_end ? rows[y - top] : nullptr; }

  // Whole rows of 4:4:4, bars included.
  void ayuv_rows(std::size_t from, std::size_t to) const {
    const std::uint32_t black = ayuv_word(BLACK_YUV.y, BLACK_YUV.u, BLACK_YUV.v);
    const std::uint32_t* const column = columns.data();
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t y = todo[i];
      std::uint8_t* const line = out.bytes.data() + y * out.width * 4;
      const std::uint8_t* const row = source_row(y);
      std::size_t x = 0;
      for (; row != nullptr && x < x_end; ++x) {
        std::uint32_t packed = black;
        if (x >= left) {
          const std::uint8_t* const px = row + column[x - left];
          const std::int64_t uv = chroma_of(t, px);
          packed = ayuv_word(luma_of(t, px), u_of(uv), v_of(uv));
        }
        std::memcpy(line + x * 4, &packed, 4);
      }
      for (; x < out.width; ++x) std::memcpy(line + x * 4, &black, 4);
    }
  }

  // Whole 4:2:0 block rows (two luma rows and their chroma row), bars included. Chroma is the
  // mean of a 2 x 2 block's converted pixels, where pixels outside the picture count as black.
  void nv12_block_rows(std::size_t from, std::size_t to) const {
    const std::size_t w = out.width, h = out.height, chroma_w = (w + 1) / 2;
    std::uint8_t* const base = out.bytes.data();
    const std::uint32_t* const column = columns.data();
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t by = todo[i], y0 = by * 2, y1 = y0 + 1;
      const std::uint8_t* const rows_in[2] = {source_row(y0), y1 < h ? source_row(y1) : nullptr};
      std::uint8_t* const luma[2] = {base + y0 * w, y1 < h ? base + y1 * w : nullptr};
      std::uint8_t* const chroma = base + w * h + by * chroma_w * 2;
      for (int k = 0; k < 2; ++k) {
        if (luma[k] == nullptr) continue;
        if (rows_in[k] == nullptr) {
          std::memset(luma[k], BLACK_YUV.y, w);
        } else {
          std::memset(luma[k], BLACK_YUV.y, left);
          std::memset(luma[k] + x_end, BLACK_YUV.y, w - x_end);
        }
      }
      // Blocks wholly inside the picture: the loop nearly all of a frame's time goes to.
      std::size_t inner_from = chroma_w, inner_to = chroma_w;
      if (rows_in[0] != nullptr && rows_in[1] != nullptr) {
        inner_from = (left + 1) / 2, inner_to = std::max(inner_from, x_end / 2);
        const std::uint8_t* const r0 = rows_in[0];
        const std::uint8_t* const r1 = rows_in[1];
        std::uint8_t* const l0 = luma[0];
        std::uint8_t* const l1 = luma[1];
        for (std::size_t bx = inner_from; bx < inner_to; ++bx) {
          const std::size_t x = bx * 2, c = x - left;
          const std::uint8_t* const p00 = r0 + column[c];
          const std::uint8_t* const p01 = r0 + column[c + 1];
          const std::uint8_t* const p10 = r1 + column[c];
          const std::uint8_t* const p11 = r1 + column[c + 1];
          l0[x] = luma_of(t, p00), l0[x + 1] = luma_of(t, p01), l1[x] = luma_of(t, p10), l1[x + 1] = luma_of(t, p11);
          const std::int64_t a = chroma_of(t, p00), b = chroma_of(t, p01), d = chroma_of(t, p10), e = chroma_of(t, p11);
          chroma[x] = static_cast<std::uint8_t>((u_of(a) + u_of(b) + u_of(d) + u_of(e) + 2) / 4);
          chroma[x + 1] = static_cast<std::uint8_t>((v_of(a) + v_of(b) + v_of(d) + v_of(e) + 2) / 4);
        }
      }
      // The rest: bars, and blocks the picture's edge cuts.
      for (std::size_t bx = 0; bx < chroma_w; ++bx) {
        if (bx == inner_from) bx = inner_to;
        if (bx >= chroma_w) break;
        std::uint32_t u = 0, v = 0;
        for (int k = 0; k < 2; ++k) {
          for (std::size_t x = bx * 2; x < bx * 2 + 2; ++x) {
            if (rows_in[k] == nullptr || x < left || x >= x_end) {
              u += BLACK_YUV.u, v += BLACK_YUV.v;
              continue;
            }
            const std::uint8_t* const px = rows_in[k] + column[x - left];
            const std::int64_t uv = chroma_of(t, px);
            luma[k][x] = luma_of(t, px);
            u += u_of(uv), v += v_of(uv);
          }
        }
        chroma[bx * 2] = static_cast<std::uint8_t>((u + 2) / 4);
        chroma[bx * 2 + 1] = static_cast<std::uint8_t>((v + 2) / 4);
      }
    }
  }
};

// Rows in bands over up to MAX_THREADS threads (this one among them), none thinner than
// MIN_BAND: a small picture or a few changed rows stay on the calling thread, since on a busy
// machine a new thread can wait longer for a core than their work takes.
constexpr std::size_t MAX_THREADS = 8, MIN_BAND = 64;

template <typename Work>
void in_bands(std::size_t count, const Work& work) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t bands = std::clamp(count / MIN_BAND, std::size_t{1}, std::min(cores, MAX_THREADS));
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (std::size_t i = 1; i < bands; ++i) helpers.emplace_back(work, count * i / bands, count * (i + 1) / bands);
  work(std::size_t{0}, count / bands);
  for (auto& helper : helpers) helper.join();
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

namespace {

void run(const Picture& source, Rect crop, Picture& out, Rect dest,
         std::optional<std::span<const std::uint8_t>> changed) {
  crop = clip(crop, source.width, source.height);
  dest = clip(dest, out.width, out.height);
  if (crop.width() <= 0 || crop.height() <= 0 || dest.width() <= 0 || dest.height() <= 0 ||
      source.format != PixelFormat::Bgra || out.format == PixelFormat::Bgra) {
    paint_black(out);
    return;
  }
  const Pass pass(source, crop, out, dest, changed);
  if (out.format == PixelFormat::Ayuv) {
    in_bands(pass.todo.size(), [&pass](std::size_t from, std::size_t to) { pass.ayuv_rows(from, to); });
  } else {
    in_bands(pass.todo.size(), [&pass](std::size_t from, std::size_t to) { pass.nv12_block_rows(from, to); });
  }
}

}  // namespace

void convert(const Picture& source, Rect crop, Picture& out, Rect dest) { run(source, crop, out, dest, std::nullopt); }

void convert_changed(const Picture& source, Rect crop, Picture& out, Rect dest, std::span<const std::uint8_t> changed) {
  run(source, crop, out, dest, changed);
}

}  // namespace zepa::d3d
