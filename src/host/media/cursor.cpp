/*
 * Decides when the cursor must be sent and converts it to and from its packet form. `loop` polls
 * for a handle, asks `SendRule` whether a send is due, and only then renders the shape and passes
 * it to `encode`; `decode` reads such a packet back. `combine` and `shape_size` hold the
 * platform-independent part of rendering. System access reaches `loop` through `LoopIo`.
 */
#include "host/media/cursor.hpp"

#include <algorithm>

#include "proto/cursor.hpp"

namespace zepa::host::cursor {
std::vector<std::uint8_t> encode(bool visible, std::uint32_t frame_width, const Shape* shape) {
  // A shape whose byte count does not match its size is dropped, since `decode` rejects such a
  // packet; 32 x 32 needs 4096 bytes.
  const bool with_shape = shape != nullptr && shape->width != 0 && shape->height != 0 &&
                          shape->bgra.size() == std::size_t{4} * shape->width * shape->height;
  proto::CursorHeader header;
  header.visible = visible;
  if (with_shape) header.hot_x = shape->hot_x, header.hot_y = shape->hot_y, header.width = shape->width,
                  header.height = shape->height;
  // Capped before narrowing, as a plain cast would turn 70000 into 4464.
  header.frame_width = static_cast<std::uint16_t>(std::min<std::uint32_t>(frame_width, 65535));
  const auto bytes = header.encode();
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + (with_shape ? shape->bgra.size() : 0));
  out.assign(bytes.begin(), bytes.end());
  if (with_shape) out.insert(out.end(), shape->bgra.begin(), shape->bgra.end());
  return out;
}

std::optional<CursorView> decode(std::span<const std::uint8_t> payload) {
  const std::optional<proto::CursorHeader> header = proto::CursorHeader::decode(payload);
  if (!header || header->width > MAX_SHAPE || header->height > MAX_SHAPE) return std::nullopt;
  const bool empty = header->width == 0 || header->height == 0;
  const std::size_t pixels = empty ? 0 : std::size_t{4} * header->width * header->height;
  if (payload.size() != CURSOR_HEADER_SIZE + pixels) return std::nullopt;
  // The view points into `payload`, which must outlive it.
  return CursorView{header->visible, header->hot_x, header->hot_y, header->width, header->height,
                    header->frame_width, payload.subspan(CURSOR_HEADER_SIZE)};
}

// Blending gives b = colour x alpha / 255 on black and w = b + 255 - alpha on white, so alpha is
// 255 - (w - b). For b = 128 and w = 255 that is alpha 128 and colour 128 x 255 / 128 = 255:
// half-opaque white.
std::vector<std::uint8_t> combine(std::span<const std::uint8_t> on_black, std::span<const std::uint8_t> on_white) {
  const std::size_t size = std::min(on_black.size(), on_white.size()) / 4 * 4;
  std::vector<std::uint8_t> out(size, 0);
  for (std::size_t i = 0; i < size; i += 4) {
    const std::uint8_t* b = on_black.data() + i;
    const std::uint8_t* w = on_white.data() + i;
    std::uint8_t* o = out.data() + i;
    // Ordinary blending never makes black the brighter one. Handling this first also keeps alpha
    // within 255 below.
    if (b[0] > w[0] || b[1] > w[1] || b[2] > w[2]) {
      o[0] = o[1] = o[2] = 0x80;
      o[3] = 0xFF;
      continue;
    }
    int alpha = 0;
    for (int c = 0; c < 3; ++c) alpha = std::max(alpha, 255 - (w[c] - b[c]));
    // A fully transparent pixel stays all zero, and the division below never sees a zero alpha.
    if (alpha == 0) continue;
    for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::min(255, b[c] * 255 / alpha));
    o[3] = static_cast<std::uint8_t>(alpha);
  }
  return out;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> shape_size(bool has_colour, std::int32_t width, std::int32_t height) {
  // A 32 x 64 mask describes a 32 x 32 cursor.
  const std::int32_t h = has_colour ? height : height / 2;
  const auto inside = [](std::int32_t v) { return v >= 1 && v <= static_cast<std::int32_t>(MAX_SHAPE); };
  if (!inside(width) || !inside(h)) return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(h)};
}

bool SendRule::due(os::MonotonicClock::time_point now, bool visible, std::uint64_t handle, std::uint32_t frame_width) {
  // `visible_` starts at -1, which matches neither state, so the first call counts as a change.
  const bool changed = visible_ != (visible ? 1 : 0) || handle != handle_ || frame_width != frame_width_;
  if (!changed && now - last_sent_ < std::chrono::seconds(1)) return false;
  last_sent_ = now;
  visible_ = visible ? 1 : 0;
  handle_ = handle;
  frame_width_ = frame_width;
  return true;
}

void loop(const LoopIo& io) {
  if (io.stopped()) return;
  SendRule rule(io.clock->now());
  for (;;) {
    io.sleep();
    // A failed look skips the pass and leaves the rule's memory untouched.
    if (const auto info = io.poll()) {
      const auto [frame_width, valid] = io.mapping();
      const bool visible = valid && info->showing && info->handle != NO_CURSOR && info->handle != INVALID_CURSOR;
      if (rule.due(io.clock->now(), visible, info->handle, frame_width)) {
        // If rendering fails, the header still goes out with size 0. The rule has already recorded
        // this send, so the next attempt waits for a change or the one-second repeat.
        const auto shape = visible ? io.render(info->handle) : std::nullopt;
        io.send(encode(visible, frame_width, shape ? &*shape : nullptr));
      }
    }
    if (io.stopped()) return;
  }
}

}  // namespace zepa::host::cursor
