// The mouse pointer's shape, sent apart from the picture: `CursorPacket` (kind 13), the
// rendering of a cursor to straight-alpha BGRA from drawings on black and on white, and the
// pipeline's cursor thread, which polls every 15 ms and sends when the handle, visibility or
// frame width changes, and at least once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "os/clock.hpp"
#include "proto/cursor.hpp"

namespace zepa::host::stream {
class Fanout;
struct Shared;
}  // namespace zepa::host::stream

namespace zepa::host::cursor {

// The packet's layout is proto::CursorHeader's.
constexpr std::size_t CURSOR_HEADER_SIZE = proto::CursorHeader::SIZE;
constexpr std::uint32_t MAX_SHAPE = 96;
constexpr std::uint64_t NO_CURSOR = 0;
constexpr std::uint64_t INVALID_CURSOR = ~std::uint64_t{0};

struct Shape {
  std::uint16_t hot_x = 0, hot_y = 0;
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // 4 x width x height bytes
};

struct CursorView {
  bool visible = false;
  std::uint16_t hot_x = 0, hot_y = 0, width = 0, height = 0, frame_width = 0;
  std::span<const std::uint8_t> pixels;  // empty when no shape follows
};

// Without a shape (or with an empty one) only the 13-byte header with hot spot and size 0.
// The frame width is capped at 65535.
std::vector<std::uint8_t> encode(bool visible, std::uint32_t frame_width, const Shape* shape);
// Nothing unless the header is whole and the pixels are exactly width x height x 4 bytes
// (none when width or height is 0), with neither side above 96.
std::optional<CursorView> decode(std::span<const std::uint8_t> payload);

// Straight alpha from the same cursor drawn on black and on white (BGRA, equal sizes; the
// fourth byte is not read). A channel brighter on black than on white inverts the screen and
// becomes opaque middle grey.
std::vector<std::uint8_t> combine(std::span<const std::uint8_t> on_black, std::span<const std::uint8_t> on_white);

// The size to render from the measured bitmap: the colour bitmap's, or the mask's with the
// height halved (it holds the AND and XOR masks). Nothing outside 1..96 on either side.
std::optional<std::pair<std::uint16_t, std::uint16_t>> shape_size(bool has_colour, std::int32_t width, std::int32_t height);

// Renders a cursor handle with GDI (Windows), or the scripted stand-in's shape natively.
std::optional<Shape> render(std::uint64_t handle);

// One look at the system cursor (GetCursorInfo).
struct Info {
  bool showing = false;
  std::uint64_t handle = NO_CURSOR;
};

// The system cursor. Natively ZEPA_SIM_CURSOR holds key=value words: handle (number),
// size (the shape's side), hidden (1 hides it), fail (1 makes every look fail).
std::optional<Info> poll();

// When to send: on the first pass, on a change of visibility, handle or frame width, and when
// a second has passed since the last send. Not for concurrent use.
class SendRule {
 public:
  explicit SendRule(os::MonotonicClock::time_point start) : last_sent_(start - std::chrono::seconds(5)) {}
  // True when this pass sends; then remembers the values and the time.
  bool due(os::MonotonicClock::time_point now, bool visible, std::uint64_t handle, std::uint32_t frame_width);

 private:
  os::MonotonicClock::time_point last_sent_;
  int visible_ = -1;  // unset until the first send, then 0 or 1
  std::uint64_t handle_ = NO_CURSOR;
  std::uint32_t frame_width_ = 0;
};

// What the loop needs from its surroundings; the thread fills these from the system, the
// pipeline's shared record and the Fanout, tests with fakes.
struct LoopIo {
  std::function<std::optional<Info>()> poll;
  std::function<std::optional<Shape>(std::uint64_t)> render;
  // Frame width in screen pixels and whether the mapping is valid, read under its mutex.
  std::function<std::pair<std::uint32_t, bool>()> mapping;
  std::function<void(std::span<const std::uint8_t>)> send;
  std::function<bool()> stopped;
  std::function<void()> sleep;  // one pass: 15 ms
  const os::Clock* clock = nullptr;
};
void loop(const LoopIo& io);

// The cursor thread's body; ends within a pass after the shared stop flag is raised.
void thread_main(std::shared_ptr<stream::Fanout> fanout, std::shared_ptr<stream::Shared> shared);

}  // namespace zepa::host::cursor
