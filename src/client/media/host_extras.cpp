/*
 * Applies the host's non-video packets on the player. `handle` picks a method by packet kind, and
 * payloads that do not decode are dropped without a message. A cursor packet updates the state
 * shared with the window, may lead to a new system cursor through `build_cursor`, and ends with a
 * message that tells the window to look. Handles pass to the window through one atomic slot,
 * `next_cursor`, where 0 means empty.
 */
#include "client/media/host_extras.hpp"

#include <string>

#include "client/input/pad.hpp"
#include "client/status.hpp"
#include "client/window/window_shared.hpp"
#include "clip/clip.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/cursor.hpp"
#include "sound/pcm.hpp"

namespace zepa::client {
namespace {

// Starts at byte 3, the alpha of the first BGRA pixel. Partly transparent pixels count as well.
std::uint64_t opaque_pixels(std::span<const std::uint8_t> bgra) {
  std::uint64_t count = 0;
  for (std::size_t at = 3; at < bgra.size(); at += 4) count += bgra[at] != 0 ? 1 : 0;
  return count;
}

}  // namespace

HostExtras::HostExtras(window::Handle window, std::uint32_t stream_w, std::uint32_t stream_h, PadSource* pads,
                       MakeCursor make_cursor, OpenSound open_sound)
    : window_(window),
      stream_w_(stream_w),
      stream_h_(stream_h),
      pads_(pads),
      make_cursor_(std::move(make_cursor)),
      open_sound_(std::move(open_sound)),
      debug_(os::get_env("ZEPA_DEBUG").has_value()) {}

void HostExtras::handle(proto::PacketKind kind, std::span<const std::uint8_t> payload) {
  switch (kind) {
    case proto::PacketKind::Audio:
      sound(payload);
      break;
    case proto::PacketKind::Cursor:
      cursor(payload);
      break;
    case proto::PacketKind::Rumble:
      if (pads_) apply_rumble(payload, *pads_);
      break;
    case proto::PacketKind::Clipboard:
      clipboard(payload);
      break;
    default:
      break;
  }
}

void HostExtras::sound(std::span<const std::uint8_t> payload) {
  const auto audio = sound::decode_audio(payload);
  if (!audio) return;
  // An output is opened on the first packet and again when the rate differs from the current one.
  if (!(out_ && out_->rate() == audio->rate) && !speakers_failed_) {
    auto opened = open_sound_(audio->rate);
    if (opened) {
      out_.emplace(std::move(*opened));
    } else {
      (void)status::warn(status::speakers_failed(opened.error().message));
      // A failure is final for this object: later packets try no further opens, so the warning
      // appears once and not for each packet.
      speakers_failed_ = true;
    }
  }
  if (out_) out_->play(audio->samples);
}

void HostExtras::cursor(std::span<const std::uint8_t> payload) {
  window::Shared& shared = window::shared();
  const std::optional<proto::CursorHeader> header = proto::CursorHeader::decode(payload);
  if (!header) return;
  // Set before the pixels are checked, so a packet with no usable shape can still hide or show the
  // cursor.
  shared.host_cursor_hidden = !header->visible;
  const std::uint32_t w = header->width, h = header->height, frame_width = header->frame_width;
  const auto pixels = payload.subspan(proto::CursorHeader::SIZE);
  // The scaling code relies on these checks: it divides by the sizes and reads w × h × 4 bytes.
  if (header->visible && w != 0 && h != 0 && frame_width != 0 && pixels.size() >= std::size_t{w} * h * 4) {
    const CursorCache::Shape shape{header->hot_x, header->hot_y, w, h, frame_width, pixels};
    const ScaledSize size =
        scaled_size(w, h, shown_width(stream_w_, stream_h_, shared.client_w, shared.client_h), frame_width);
    if (cursors_.changed(shape, size)) build_cursor(shape, size);
  }
  // Posted even when the shape is unchanged, since the visibility may have changed.
  window::post(window_, window::Message::Cursor);
}

// If no cursor can be made, the debug output is still produced and the handle waiting in
// `next_cursor` stays as it is.
void HostExtras::build_cursor(const CursorCache::Shape& shape, ScaledSize size) {
  std::optional<std::uintptr_t> handle;
  if (make_cursor_) handle = make_cursor_(scale_cursor(shape, size));
  if (debug_) {
    // The packet may carry more bytes than the shape needs; only its own pixels are counted and
    // written.
    const auto pixels = shape.pixels.first(std::size_t{shape.width} * shape.height * 4);
    (void)status::say(status::cursor_debug(shape.width, shape.height, shape.hot_x, shape.hot_y, opaque_pixels(pixels),
                                           size.width, size.height, handle.has_value()));
    const std::string name = "cursor_" + std::to_string(shape.width) + "x" + std::to_string(shape.height) + ".bgra";
    (void)os::write_file_atomic(proto::config_file(name),
                                std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
  }
  // A handle the window has not taken yet is replaced here, so it is destroyed here.
  if (handle) {
    // The exchange is one atomic step, so either the window or this thread gets the old handle,
    // not both.
    const std::uintptr_t untaken = window::shared().next_cursor.exchange(*handle);
    if (untaken != 0) window::destroy_cursor(untaken);
  }
}

void HostExtras::clipboard(std::span<const std::uint8_t> payload) {
  const auto message = clip::decode(payload);
  // Only the latest id is remembered, which is enough for copies sent in a row: of three with id
  // 7, the first is applied.
  if (!message || message->id == last_clipboard_) return;
  (void)status::say(status::clip_got(message->id, message->text.size()));
  clip::set(message->text);
  last_clipboard_ = message->id;
}

}  // namespace zepa::client
