// The player's input path: the channel from the window to the input thread, and the thread
// that numbers the events and sends each burst as one batch repeating the last eight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/channel.hpp"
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

// The window's events on their way to the input thread. A class rather than an alias, so the
// window's header can name it without the channel.
class EventChannel final : public core::Channel<proto::InputEvent> {};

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
