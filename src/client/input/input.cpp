/*
 * Runs the sending side of the player's input on top of the protocol module's types and encoder.
 * The loop waits for an event, collects a burst from those already queued, and has the Batcher
 * number it and encode it together with recent history.
 */
#include "client/input/input.hpp"

#include "proto/link.hpp"

namespace zepa::client {

// The returned function shares ownership of the link, keeping it alive as long as any copy of the
// function exists.
SendPacket send_through(std::shared_ptr<proto::Link> link) {
  return [link = std::move(link)](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    (void)link->send(kind, payload);
  };
}

std::span<const std::uint8_t> Batcher::add(std::span<const proto::InputEvent> burst) {
  for (const proto::InputEvent& event : burst) {
    if (history_.size() == proto::INPUT_HISTORY) history_.erase(history_.begin());
    history_.push_back({++counter_, event});
  }
  // The view covers only the encoded length of the member buffer, and the next add overwrites it,
  // so it must be sent first.
  return std::span<const std::uint8_t>(buffer_, proto::encode_input_batch(history_, buffer_));
}

void input_loop(const SendPacket& send, EventChannel& channel, bool view_only) {
  constexpr auto next_screen = proto::input_kind(proto::InputKind::NextScreen);
  Batcher batcher;
  std::vector<proto::InputEvent> burst;
  burst.reserve(proto::INPUT_HISTORY);
  while (const std::optional<proto::InputEvent> first = channel.receive()) {
    if (view_only) continue;
    if (first->kind == next_screen) {
      send(proto::PacketKind::NextScreen, proto::NEXT_SCREEN_PAYLOAD);
      continue;
    }
    burst.assign(1, *first);
    while (burst.size() < proto::INPUT_HISTORY) {
      const std::optional<proto::InputEvent> more = channel.try_receive();
      if (!more) break;
      if (more->kind == next_screen) {
        // Goes out ahead of the events already gathered in this burst and takes no sequence
        // number.
        send(proto::PacketKind::NextScreen, proto::NEXT_SCREEN_PAYLOAD);
      } else {
        burst.push_back(*more);
      }
    }
    send(proto::PacketKind::Input, batcher.add(burst));
  }
}

}  // namespace zepa::client
