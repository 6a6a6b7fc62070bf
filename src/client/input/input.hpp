// The player's input path: the channel from the window to the input thread, and the thread
// that numbers the events and sends each burst as one batch repeating the last eight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "proto/input.hpp"
#include "proto/packets.hpp"

namespace zepa::proto {
class Link;
}

namespace zepa::client {

// Sends one sealed packet; failures are the sender's to ignore. Called from the thread that
// runs the loop it was given to.
using SendPacket = std::function<void(proto::PacketKind kind, std::span<const std::uint8_t> payload)>;
SendPacket send_through(std::shared_ptr<proto::Link> link);

// Unbounded, many producers, one consumer. After close() receivers drain what is queued, then
// get nothing; sends after close() are dropped and report false.
class EventChannel {
 public:
  bool send(proto::InputEvent event);
  // Queues several under one lock, so a receiver that waits finds them all at once.
  bool send_all(std::span<const proto::InputEvent> events);
  void close();
  // Blocks until an event arrives or the channel is closed and empty.
  std::optional<proto::InputEvent> receive();
  // Never blocks.
  std::optional<proto::InputEvent> try_receive();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<proto::InputEvent> queue_;
  bool closed_ = false;
};

// The numbering and the history of the last eight events. Not thread-safe: the input thread
// owns it.
class Batcher {
 public:
  // Numbers `burst` (none of kind NextScreen) into the history and returns the batch payload.
  std::span<const std::uint8_t> add(std::span<const proto::InputEvent> burst);
  const std::vector<proto::InputRecord>& history() const { return history_; }

 private:
  std::vector<proto::InputRecord> history_;
  std::uint32_t counter_ = 0;
  std::uint8_t buffer_[proto::INPUT_BATCH_MAX] = {};
};

// The input thread: until the channel is closed, takes each burst (up to eight events) off it
// and sends it as one Input batch; a next-screen event leaves at once as NextScreen. View only
// drops everything.
void input_loop(const SendPacket& send, EventChannel& channel, bool view_only);

}  // namespace zepa::client
