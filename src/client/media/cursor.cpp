/*
 * Decides how large the host's cursor should appear and produces its pixels at that size.
 * `shown_width` feeds `scaled_size`, `CursorCache::changed` hashes the shape with that size, and
 * only when the hash is new does the caller need `scale_cursor`, which resamples the pixels and
 * moves the hot spot. Sizes must be nonzero from `scaled_size` onwards, as the code divides by
 * them.
 */
#include "client/media/cursor.hpp"

#include <algorithm>
#include <cmath>

#include "core/wire.hpp"

namespace zepa::client {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

class SipHash13 {
 public:
  // Gathers bytes into 64-bit words, lowest byte first, and compresses each full word. A partial
  // word stays in `tail_`, so the result does not depend on how the input is split between calls.
  void write(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      tail_ |= std::uint64_t{b} << (8 * (length_ % 8));
      if (++length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  void write_u64(std::uint64_t value) {
    std::uint8_t bytes[8];
    wire::put(std::span<std::uint8_t>(bytes), 0, value);
    write(bytes);
  }
  // The last word holds the leftover bytes with the low byte of the length on top. This changes
  // the state, so call it once per hash.
  std::uint64_t finish() {
    compress(tail_ | (length_ & 0xFF) << 56);
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_, v1_ = rotl(v1_, 13), v1_ ^= v0_, v0_ = rotl(v0_, 32);
    v2_ += v3_, v3_ = rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = rotl(v1_, 17), v1_ ^= v2_, v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  // The initial state for keys 0 and 0.
  std::uint64_t v0_ = 0x736f6d6570736575ull, v1_ = 0x646f72616e646f6dull, v2_ = 0x6c7967656e657261ull,
                v3_ = 0x7465646279746573ull;
  std::uint64_t tail_ = 0, length_ = 0;
};

struct Taps {
  std::uint32_t i0, i1;
  float f;
};

// Maps an output pixel's centre to the two input pixels around it and the weight `f` of the
// second. Going from 2 to 4 pixels, output 1 lands at 1.5 × 2 / 4 − 0.5 = 0.25, between inputs 0
// and 1. Both indexes are clamped to the last pixel, so edges repeat.
Taps taps(std::uint32_t out, std::uint32_t in_size, std::uint32_t out_size) {
  const float s = std::max(0.0f, (static_cast<float>(out) + 0.5f) * static_cast<float>(in_size) /
                                      static_cast<float>(out_size) - 0.5f);
  const auto base = static_cast<std::uint32_t>(std::floor(s));
  return {std::min(base, in_size - 1), std::min(base + 1, in_size - 1), s - std::floor(s)};
}

}  // namespace

std::uint32_t shown_width(std::uint32_t stream_w, std::uint32_t stream_h, std::uint32_t cw, std::uint32_t ch) {
  if (stream_w == 0 || stream_h == 0 || cw == 0 || ch == 0) return cw;
  // Compares aspect ratios by cross-multiplying in 64 bits. A 1920 × 1080 stream in 1920 × 540 is
  // limited by height and takes 1920 × 540 / 1080 = 960; in 1000 × 1000 it fills the width.
  if (std::uint64_t{stream_w} * ch > std::uint64_t{cw} * stream_h) return cw;
  return static_cast<std::uint32_t>(std::uint64_t{stream_w} * ch / stream_h);
}

ScaledSize scaled_size(std::uint32_t w, std::uint32_t h, std::uint32_t shown, std::uint32_t frame_width) {
  // A picture shown 960 wide from a 1920 frame gives 0.5, so a 32-pixel side becomes 16, and a
  // 12-pixel side becomes 8 rather than 6.
  const float s = std::clamp(static_cast<float>(shown) / static_cast<float>(frame_width), 0.4f, 4.0f);
  const auto side = [s](std::uint32_t n) {
    return std::max<std::uint32_t>(8, static_cast<std::uint32_t>(std::lround(static_cast<float>(n) * s)));
  };
  return {side(w), side(h)};
}

std::uint64_t shape_hash(std::span<const std::uint8_t> pixels, std::uint32_t nw, std::uint32_t nh) {
  SipHash13 hash;
  hash.write_u64(pixels.size());
  hash.write(pixels);
  hash.write_u64(nw);
  hash.write_u64(nh);
  return hash.finish();
}

std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                   std::uint32_t nw, std::uint32_t nh) {
  std::vector<std::uint8_t> out(std::size_t{nw} * nh * 4, 0);
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t{y} * w + x) * 4; };
  for (std::uint32_t y = 0; y < nh; ++y) {
    const Taps ty = taps(y, h, nh);
    for (std::uint32_t x = 0; x < nw; ++x) {
      const Taps tx = taps(x, w, nw);
      const std::uint8_t* p[4] = {at(tx.i0, ty.i0), at(tx.i1, ty.i0), at(tx.i0, ty.i1), at(tx.i1, ty.i1)};
      const float weight[4] = {(1 - ty.f) * (1 - tx.f), (1 - ty.f) * tx.f, ty.f * (1 - tx.f), ty.f * tx.f};
      float a = 0;
      for (int k = 0; k < 4; ++k) a += weight[k] * p[k][3];
      // Alpha runs from 0 to 255 here. Skipping also keeps the division by `a` below away from
      // zero.
      if (!(a > 0.5f)) continue;
      std::uint8_t* o = out.data() + (std::size_t{y} * nw + x) * 4;
      for (int c = 0; c < 3; ++c) {
        float premultiplied = 0;
        // Weighting by alpha stops transparent neighbours from darkening edges. Halfway between
        // opaque 200 and transparent 0, `a` is 127.5 and the sum 100, and 100 × 255 / 127.5 gives
        // back 200.
        for (int k = 0; k < 4; ++k) premultiplied += weight[k] * (p[k][3] * p[k][c] / 255.0f);
        o[c] = static_cast<std::uint8_t>(std::clamp(premultiplied * 255.0f / a, 0.0f, 255.0f));
      }
      o[3] = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
    }
  }
  return out;
}

bool CursorCache::changed(const Shape& shape, ScaledSize size) {
  const std::uint64_t hash = shape_hash(shape.pixels, size.width, size.height);
  if (hash == last_hash_) return false;
  // Stored before the cursor is built, so a failed build is not retried until the shape or size
  // changes or `forget` is called.
  last_hash_ = hash;
  return true;
}

CursorImage scale_cursor(const CursorCache::Shape& shape, ScaledSize size) {
  CursorImage image;
  image.width = size.width;
  image.height = size.height;
  // The hot spot scales with its side, rounded down: 10 of 32 becomes 15 of 48.
  image.hot_x = static_cast<std::uint32_t>(std::uint64_t{shape.hot_x} * size.width / shape.width);
  image.hot_y = static_cast<std::uint32_t>(std::uint64_t{shape.hot_y} * size.height / shape.height);
  image.bgra = resample(shape.pixels, shape.width, shape.height, size.width, size.height);
  return image;
}

}  // namespace zepa::client
