// Sealed packets of admitted guests: the replay guard and the packets that steer the session.
#include <fmt/format.h>

#include <algorithm>

#include "host/lines.hpp"
#include "host/session/session.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"

namespace zepa::host {
namespace {

constexpr std::size_t SEALED_MINIMUM = 25;

std::uint32_t read_u32(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

void Session::sealed(std::size_t index, std::span<std::uint8_t> datagram) {
  if (datagram.size() < SEALED_MINIMUM) return;
  Guest& guest = room_.guests[index];
  std::optional<proto::Opened> opened = guest.link->open(datagram);
  if (!opened || opened->counter <= guest.last_counter) return;
  guest.last_counter = opened->counter;
  guest.last_heard = clock_.now();
  const std::span<const std::uint8_t> payload = opened->payload;
  switch (opened->kind) {
    case proto::PacketKind::Ping: {
      if (payload.size() < 8) return;
      std::array<std::uint8_t, 16> pong{};
      std::copy_n(payload.begin(), 8, pong.begin());
      const std::uint64_t now = proto::now_us();
      for (int i = 0; i < 8; ++i) pong[8 + i] = static_cast<std::uint8_t>(now >> (8 * i));
      (void)guest.link->send(proto::PacketKind::Pong, pong);
      return;
    }
    case proto::PacketKind::KeyframeRequest:
      if (room_.pipeline) room_.pipeline->shared->keyframe.store(true);
      return;
    case proto::PacketKind::Bye:
      room_.leave(index, "");
      return;
    case proto::PacketKind::Bitrate:
      if (payload.size() < 4) return;
      guest.wanted_kbps = std::clamp<std::uint32_t>(read_u32(payload), 500, 300000);
      recompute_rate();
      return;
    case proto::PacketKind::NextScreen:
      if (!guest.kbm || !room_.pipeline) return;
      room_.pipeline->shared->next_screen.fetch_add(1);
      room_.pipeline->shared->retarget.store(true);
      room_.pipeline->shared->keyframe.store(true);
      say(fmt::format("[host] {} asked for the next screen\n", guest.name));
      return;
    case proto::PacketKind::Input:
      guest.injector->input(payload, mapping_of(room_.pipeline), guest.kb, guest.mouse);
      return;
    case proto::PacketKind::Pad: {
      if (!guest.pad) return;
      if (const std::optional<proto::PadState> state = proto::PadState::decode(payload))
        guest.injector->pad(*state, guest.link);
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
