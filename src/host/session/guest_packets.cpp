// Sealed packets of admitted guests: the replay guard and the packets that steer the session.
#include <fmt/format.h>

#include <algorithm>

#include "host/lines.hpp"
#include "host/session/session.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"

namespace zepa::host {
// Tries the datagram against each unconfirmed guest's link in list order and moves the first guest
// whose link opens it to the new address. It works on a copy, so the caller can hand the untouched
// datagram to sealed, which opens it again and sets last_counter, last_heard and confirmed.
std::optional<std::size_t> Session::relocate(std::span<const std::uint8_t> datagram, const os::Ipv4& from) {
  if (datagram.size() > RECEIVE_BUFFER) return std::nullopt;
  std::array<std::uint8_t, RECEIVE_BUFFER> copy;  // opening works in place, and may fail
  for (std::size_t i = 0; i < room_.guests.size(); ++i) {
    Guest& guest = room_.guests[i];
    if (guest.confirmed || is_remote(guest.peer) != is_remote(from)) continue;
    std::copy(datagram.begin(), datagram.end(), copy.begin());
    const std::optional<proto::Opened> opened = guest.link->open(std::span(copy.data(), datagram.size()));
    if (!opened || opened->counter <= guest.last_counter) continue;
    // A link is bound to its peer, so a move needs a new link with the same session key. If that
    // fails, the guest keeps its old link and address. The Fanout must drop the old link before
    // guest.link is overwritten.
    Result<std::shared_ptr<proto::Link>> link = port_.make_link(from, guest.session_key);
    if (!link) return std::nullopt;
    room_.fanout->remove(guest.link);
    guest.link = std::move(link).value();
    room_.fanout->add(guest.link);
    guest.peer = from;
    return i;
  }
  return std::nullopt;
}

void Session::sealed(std::size_t index, std::span<std::uint8_t> datagram) {
  Guest& guest = room_.guests[index];
  std::optional<proto::Opened> opened = guest.link->open(datagram);
  // last_counter starts at 0, so the first accepted counter is at least 1. After 41, a late 40 or
  // a repeated 41 is dropped before it can refresh last_heard.
  if (!opened || opened->counter <= guest.last_counter) return;
  guest.last_counter = opened->counter;
  guest.last_heard = clock_.now();
  guest.confirmed = true;
  const std::span<const std::uint8_t> payload = opened->payload;
  switch (opened->kind) {
    case proto::PacketKind::Ping: {
      const std::optional<std::uint64_t> player_time = proto::decode_ping(payload);
      if (!player_time) return;
      const proto::Pong pong{proto::encode_ping(*player_time), proto::now_us()};
      (void)guest.link->send(proto::PacketKind::Pong, pong.encode());
      return;
    }
    case proto::PacketKind::KeyframeRequest:
      if (room_.pipeline) room_.pipeline->shared->keyframe.store(true);
      return;
    case proto::PacketKind::Bye:
      // leave erases the guest from the list, so the guest reference must not be used after this
      // call.
      room_.leave(index, "");
      return;
    case proto::PacketKind::Bitrate:
      if (const std::optional<std::uint32_t> kbps = proto::decode_bitrate(payload)) {
        guest.wanted_kbps = *kbps;
        recompute_rate();
      }
      return;
    case proto::PacketKind::NextScreen:
      if (!guest.kbm || !room_.pipeline) return;
      // The count goes up before retarget is set, so a thread that sees the flag also sees the new
      // count.
      room_.pipeline->shared->next_screen.fetch_add(1);
      room_.pipeline->shared->retarget.store(true);
      room_.pipeline->shared->keyframe.store(true);
      say(fmt::format("[host] {} asked for the next screen\n", guest.name));
      return;
    case proto::PacketKind::Input:
      guest.input->batch(payload, mapping_of(room_.pipeline), guest.kb, guest.mouse);
      return;
    case proto::PacketKind::Pad: {
      if (!guest.pad) return;
      if (const std::optional<proto::PadState> state = proto::PadState::decode(payload))
        guest.input->pad(*state, guest.link);
      return;
    }
    case proto::PacketKind::Clipboard:
      for (const std::string& line : guest_clipboard(payload, guest.kb, guest.last_clip_id, guest.name)) say(line);
      return;
    case proto::PacketKind::Microphone:
      for (const std::string& line : guest_microphone(guest.mic, payload, guest.name, guest.token, MicOutputs{}))
        say(line);
      return;
    default:
      return;
  }
}

}  // namespace zepa::host
