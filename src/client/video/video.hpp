// The player's decoder session: it decodes one complete access unit at a time and presents
// each picture at once, scaled into the window with black bars. On Windows a hardware decoder
// on Direct3D 11; natively a stand-in that checks each unit's CRC and reference chain and
// records what it did. Receive thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/result.hpp"

namespace zepa::client::video {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Where a picture lands in a window: the largest centred rectangle of the picture's aspect
// ratio. A window side of 0 counts as 1; a picture side of 0 gives the whole window.
Rect destination_rect(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t window_width,
                      std::uint32_t window_height);

// COM (multithreaded) and Media Foundation for the calling thread, before a Video is made
// there; a COM failure is ignored. Nothing natively.
Status start_media();

class Video {
 public:
  // `window` is the player window's handle. Fails with the system's code and text.
  static Result<std::unique_ptr<Video>> create(std::uintptr_t window, std::uint32_t picture_width,
                                               std::uint32_t picture_height, std::uint32_t frame_rate,
                                               std::uint32_t window_width, std::uint32_t window_height);
  virtual ~Video() = default;

  // One access unit with its capture time (µs, host clock) → the pictures presented during
  // the call. A change of codec replaces the decoder.
  virtual Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us,
                                       bool hevc) = 0;
  // The window's client size changed; a size of 0 (minimised) or the size in use does nothing.
  virtual Status resize(std::uint32_t window_width, std::uint32_t window_height) = 0;
};

}  // namespace zepa::client::video
