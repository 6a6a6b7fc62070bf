// The player's input path: the events the window emits, the channel to the input thread, and
// the thread that numbers them and sends each burst as one batch repeating the last eight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zepa::client {

enum class EventKind : std::uint8_t {
  Key = 1,         // a: scan code; b: bit 0 down, bit 1 extended (E0)
  Absolute = 2,    // a, b: 0..65535 across the picture
  Button = 3,      // a: 0 left, 1 right, 2 middle, 3 X1, 4 X2; b: 1 down, 0 up
  Wheel = 4,       // a: signed delta; b: 0 vertical, 1 horizontal
  Relative = 5,    // a, b: raw mouse counts
  NextScreen = 100 // local only: leaves as its own packet
};

struct Event {
  std::uint8_t kind = 0;
  std::int32_t a = 0, b = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

// Sequence numbers start at 1 and rise by one per numbered event, wrapping at 2^32.
struct NumberedEvent {
  std::uint32_t seq = 0;
  Event event;
  friend bool operator==(const NumberedEvent&, const NumberedEvent&) = default;
};

inline constexpr std::size_t BATCH_HISTORY = 8;
inline constexpr std::size_t BATCH_RECORD_SIZE = 13;
inline constexpr std::size_t BATCH_MAX_SIZE = 1 + BATCH_HISTORY * BATCH_RECORD_SIZE;

// Sealed packet kinds this path sends.
inline constexpr std::uint8_t KIND_INPUT = 7;
inline constexpr std::uint8_t KIND_NEXT_SCREEN = 20;

// Sends one sealed packet of a kind; failures are the sender's to ignore.
using SendPacket = std::function<void(std::uint8_t kind, std::span<const std::uint8_t> payload)>;

// Unbounded, many producers, one consumer. After close() receivers drain what is queued, then
// get nothing; sends after close() are dropped and report false.
class EventChannel {
 public:
  bool send(Event event);
  void close();
  // Blocks until an event arrives or the channel is closed and empty.
  std::optional<Event> receive();
  // Never blocks.
  std::optional<Event> try_receive();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> queue_;
  bool closed_ = false;
};

// The numbering and the history of the last eight events. Not thread-safe: the input thread
// owns it.
class Batcher {
 public:
  // Numbers `burst` (at most eight events, none of kind NextScreen) into the history and
  // returns the batch payload: count, then (seq, kind, a, b) per entry, oldest first, LE.
  std::span<const std::uint8_t> add(std::span<const Event> burst);
  const std::vector<NumberedEvent>& history() const { return history_; }

 private:
  std::vector<NumberedEvent> history_;
  std::uint32_t counter_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The input thread: until the channel is closed, takes each burst off it and sends it as one
// batch (kind 7); a next-screen event leaves at once as kind 20 with payload [0]. View only
// drops everything.
void input_loop(const SendPacket& send, EventChannel& channel, bool view_only);

}  // namespace zepa::client
