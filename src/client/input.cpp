/*
 * Carries input events from their producers to a sending thread and packs them into batches. The
 * channel is a locked queue; input_loop blocks for one event, gathers what else is already
 * waiting, and passes the burst to the Batcher. Repeating recent numbered events in later batches
 * lets a receiver fill in a lost packet and drop duplicates by number.
 */
#include "client/input.hpp"

#include <algorithm>

namespace zepa::client {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool EventChannel::send(Event event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(event);
  }
  // Notifying after the lock is released spares the woken receiver a wait on the mutex.
  ready_.notify_one();
  return true;
}

void EventChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<Event> EventChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // Empty here means closed, since the wait ends only on an event or on close; queued events are
  // still handed out first.
  if (queue_.empty()) return std::nullopt;
  const Event event = queue_.front();
  queue_.pop_front();
  return event;
}

std::optional<Event> EventChannel::try_receive() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  const Event event = queue_.front();
  queue_.pop_front();
  return event;
}

std::span<const std::uint8_t> Batcher::add(std::span<const Event> burst) {
  for (const Event& event : burst) {
    // Drops the oldest entry at eight. After ten events the history holds numbers 3 to 10, in a
    // payload of 1 + 8 * 13 = 105 bytes.
    if (history_.size() == BATCH_HISTORY) history_.erase(history_.begin());
    history_.push_back({++counter_, event});
  }
  buffer_.resize(1 + history_.size() * BATCH_RECORD_SIZE);
  buffer_[0] = static_cast<std::uint8_t>(history_.size());
  std::uint8_t* out = buffer_.data() + 1;
  for (const NumberedEvent& entry : history_) {
    put_u32(out, entry.seq);
    out[4] = entry.event.kind;
    // The cast keeps the two's complement bits, so -120 is written as 88 FF FF FF.
    put_u32(out + 5, static_cast<std::uint32_t>(entry.event.a));
    put_u32(out + 9, static_cast<std::uint32_t>(entry.event.b));
    out += BATCH_RECORD_SIZE;
  }
  return buffer_;
}

void input_loop(const SendPacket& send, EventChannel& channel, bool view_only) {
  static constexpr std::uint8_t NEXT_SCREEN_PAYLOAD[1] = {0};
  constexpr auto next_screen = static_cast<std::uint8_t>(EventKind::NextScreen);
  Batcher batcher;
  std::vector<Event> burst;
  burst.reserve(BATCH_HISTORY);
  while (const std::optional<Event> first = channel.receive()) {
    // Events are still taken off the channel, so the unbounded queue doesn't grow while viewing
    // only.
    if (view_only) continue;
    if (first->kind == next_screen) {
      send(KIND_NEXT_SCREEN, NEXT_SCREEN_PAYLOAD);
      continue;
    }
    burst.assign(1, *first);
    // A burst above eight would push its own first events out of the history before they were
    // sent.
    while (burst.size() < BATCH_HISTORY) {
      const std::optional<Event> more = channel.try_receive();
      if (!more) break;
      if (more->kind == next_screen) {
        send(KIND_NEXT_SCREEN, NEXT_SCREEN_PAYLOAD);
      } else {
        burst.push_back(*more);
      }
    }
    send(KIND_INPUT, batcher.add(burst));
  }
}

}  // namespace zepa::client
