// What the host sends besides video, applied on the player: its sound (an output opened at the
// packet's rate, reopened when the rate changes), its cursor shape, pad rumble and clipboard
// text (each clipboard id applied once). Receive thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "client/media/cursor.hpp"
#include "client/receive/receive.hpp"
#include "client/window/window.hpp"
#include "sound/sound.hpp"

namespace zepa::client {

class PadSource;

class HostExtras final : public PacketHandler {
 public:
  // Makes a system cursor of an image; nothing when it cannot. Without one, shapes are
  // scaled and cached but not shown. With ZEPA_DEBUG set (read once, here), every shape that
  // is built is printed as a "[cursor]" line and its packet pixels are written to
  // "cursor_{w}x{h}.bgra" in the configuration folder.
  using MakeCursor = std::function<std::optional<std::uintptr_t>(const CursorImage&)>;
  // Opens a sound output at a rate (the default output unless a test says otherwise).
  using OpenSound = std::function<Result<sound::AudioOut>(std::uint32_t rate)>;

  HostExtras(window::Handle window, std::uint32_t stream_w, std::uint32_t stream_h, PadSource* pads,
             MakeCursor make_cursor, OpenSound open_sound);

  void handle(proto::PacketKind kind, std::span<const std::uint8_t> payload) override;
  void window_resized() override { cursors_.forget(); }

 private:
  void sound(std::span<const std::uint8_t> payload);
  void cursor(std::span<const std::uint8_t> payload);
  void build_cursor(const CursorCache::Shape& shape, ScaledSize size);
  void clipboard(std::span<const std::uint8_t> payload);

  window::Handle window_;
  std::uint32_t stream_w_, stream_h_;
  PadSource* pads_;
  MakeCursor make_cursor_;
  OpenSound open_sound_;
  std::optional<sound::AudioOut> out_;
  bool speakers_failed_ = false;
  CursorCache cursors_;
  bool debug_;  // ZEPA_DEBUG: each shape built is described and kept as a file
  std::uint32_t last_clipboard_ = 0;
};

}  // namespace zepa::client
