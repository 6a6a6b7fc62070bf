// The player's receive thread: it opens every packet from the host, rebuilds and decodes the
// video, keeps the round-trip time and clock offset, drives the rate control, publishes the
// statistics once a second, and ends the player after the host's Bye or 6 s of silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "client/receive/adaptive.hpp"
#include "client/video/video.hpp"
#include "core/result.hpp"
#include "os/clock.hpp"
#include "os/socket.hpp"
#include "proto/packets.hpp"

namespace zepa::proto {
class Link;
}

namespace zepa::client {

// Sound, cursor, rumble and clipboard packets, handed over once each (replays never arrive
// here) after the loop's own checks: the length each kind needs and the play options that
// switch it on.
class PacketHandler {
 public:
  virtual ~PacketHandler() = default;
  virtual void handle(proto::PacketKind kind, std::span<const std::uint8_t> payload) = 0;
  // The window's size changed: a cursor shape is scaled anew.
  virtual void window_resized() {}
};

// What the player window is told, by a posted message: new title and overlay texts (in
// `window::shared()`), a cursor packet, or the end of the loop.
enum class Notice { Texts, Cursor, Close };
using Notify = std::function<void(Notice)>;

using MakeVideo = std::function<Result<std::unique_ptr<video::Video>>(
    std::uintptr_t window, std::uint32_t width, std::uint32_t height, std::uint32_t frame_rate,
    std::uint32_t window_width, std::uint32_t window_height)>;

struct ReceiveInputs {
  os::UdpSocket socket;  // owned: closed when the loop ends
  std::shared_ptr<proto::Link> link;
  std::uintptr_t window = 0;  // the player window's handle
  Notify notify;              // posts to that window; may be empty
  std::uint32_t width = 0, height = 0, frame_rate = 0;
  bool sound_on = true, rumble_on = true, clipboard_on = true;
  std::optional<Adaptive> rate_control;  // none with a fixed bitrate
  std::shared_ptr<std::atomic<bool>> stop;
  PacketHandler* extras = nullptr;  // none: those kinds are ignored
  MakeVideo make_video;             // empty: video::Video::create
  // Called once, before the first sealed packet from the host that opens is handled: only
  // then has the host shown it holds the session's key (a Config is plain and forgeable).
  std::function<void()> key_proven;
};

inline constexpr std::size_t RECEIVE_BUFFER_BYTES = 70000;
inline constexpr auto RECEIVE_TIMEOUT = std::chrono::milliseconds(100);
inline constexpr auto SILENCE_LIMIT = std::chrono::seconds(6);

// Runs until the stop flag is raised (a clean end), the host's Bye ("the PC ended the
// session"), more than 6 s without an authentic packet ("lost connection to the PC") or a
// failure of the decoder session.
Status receive_loop(ReceiveInputs inputs, const os::Clock& clock);

// The thread body: the loop on the system clock; a failure is printed as "ZEPA: ..." on
// standard error; in every case the window is then told to close (Notice::Close).
void receive_thread(ReceiveInputs inputs);

}  // namespace zepa::client
