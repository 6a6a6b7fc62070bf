/*
 * Writes and reads the session protocol's datagrams and payloads at fixed byte offsets, so an
 * encoder and its decoder must change together. Plain datagrams start with their kind byte, and
 * all but Config and PairReply carry the magic after it. Sealed payloads hold only their fields,
 * since the kind travels in the packet header. Decoders check the length before they read a field
 * and return nothing for input they refuse.
 */
#include "proto/packets.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/wire.hpp"

namespace zepa::proto {
namespace {

using wire::get;
using wire::put;

constexpr std::uint8_t byte(PacketKind kind) { return static_cast<std::uint8_t>(kind); }

// Skips byte 0, so the kind has to be tested separately. The size test comes first because the
// comparison reads bytes 1 to 4.
bool has_magic(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= 5 && std::equal(MAGIC.begin(), MAGIC.end(), datagram.begin() + 1);
}

void put_magic(std::span<std::uint8_t> out, PacketKind kind) {
  out[0] = byte(kind);
  std::copy(MAGIC.begin(), MAGIC.end(), out.begin() + 1);
}

std::string lenient_text(std::span<const std::uint8_t> bytes) {
  return text::utf8_lenient(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A header of `header` zero bytes followed by `tail`, in one allocation.
Bytes with_tail(std::size_t header, std::string_view tail) {
  Bytes out(header + tail.size());
  std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return out;
}

// The payload rule of a receiver, given as the sealed packet's length.
bool packet_at_least(std::span<const std::uint8_t> payload, std::size_t packet_size) {
  // A 14-byte pad state just passes a limit of 39, because 14 + 25 = 39. The decoders rely on this
  // test to cover the bytes they read afterwards.
  return payload.size() + SEALED_OVERHEAD >= packet_size;
}

}  // namespace

// The fixed fields fill bytes 0 to 55 without a gap and the name takes the rest, so it needs no
// length field.
Bytes Hello::encode() const {
  // The buffer is sized from the cut name, so a long name leaves no unused bytes at the end.
  const std::string_view cut = text::cut_utf8(name, NAME_LIMIT);
  Bytes out = with_tail(HEADER_SIZE, cut);
  put_magic(out, PacketKind::Hello);
  put<std::uint64_t>(out, 5, token);
  out[13] = flags;
  put<std::uint16_t>(out, 14, width);
  put<std::uint16_t>(out, 16, height);
  put<std::uint16_t>(out, 18, fps);
  put<std::uint32_t>(out, 20, kbps);
  std::copy(nonce.begin(), nonce.end(), out.begin() + 24);
  std::copy(tag.begin(), tag.end(), out.begin() + 40);
  return out;
}

std::optional<Hello> Hello::decode(std::span<const std::uint8_t> datagram) {
  // This length makes the fixed offsets below readable; exactly 56 bytes means an empty name.
  if (datagram.size() < HEADER_SIZE || !has_magic(datagram)) return std::nullopt;
  Hello hello;
  hello.token = get<std::uint64_t>(datagram, 5);
  hello.flags = datagram[13];
  hello.width = get<std::uint16_t>(datagram, 14);
  hello.height = get<std::uint16_t>(datagram, 16);
  hello.fps = get<std::uint16_t>(datagram, 18);
  hello.kbps = get<std::uint32_t>(datagram, 20);
  std::copy_n(datagram.begin() + 24, 16, hello.nonce.begin());
  std::copy_n(datagram.begin() + 40, 16, hello.tag.begin());
  // A 100-byte datagram has 44 bytes after the header, of which 32 are read. This limit counts
  // bytes and may split a character, which the lenient decoding then replaces.
  const std::size_t name_size = std::min(datagram.size() - HEADER_SIZE, NAME_LIMIT);
  hello.name = lenient_text(datagram.subspan(HEADER_SIZE, name_size));
  return hello;
}

// The fields add up to exactly SIZE: the nonce ends at byte 24 and the host id at byte 32.
std::array<std::uint8_t, Config::SIZE> Config::encode() const {
  std::array<std::uint8_t, SIZE> out{};
  out[0] = byte(PacketKind::Config);
  out[1] = status;
  put<std::uint16_t>(out, 2, width);
  put<std::uint16_t>(out, 4, height);
  put<std::uint16_t>(out, 6, fps);
  std::copy(host_nonce.begin(), host_nonce.end(), out.begin() + 8);
  put<std::uint64_t>(out, 24, host_id);
  return out;
}

std::optional<Config> Config::decode(std::span<const std::uint8_t> datagram) {
  // Config carries no magic, so length and kind are the whole test.
  if (datagram.size() < SIZE || datagram[0] != byte(PacketKind::Config)) return std::nullopt;
  Config config;
  config.status = datagram[1];
  config.width = get<std::uint16_t>(datagram, 2);
  config.height = get<std::uint16_t>(datagram, 4);
  config.fps = get<std::uint16_t>(datagram, 6);
  std::copy_n(datagram.begin() + 8, 16, config.host_nonce.begin());
  config.host_id = get<std::uint64_t>(datagram, 24);
  return config;
}

std::array<std::uint8_t, 5> encode_discover() {
  std::array<std::uint8_t, 5> out;
  put_magic(out, PacketKind::Discover);
  return out;
}

bool is_discover(std::span<const std::uint8_t> datagram) {
  // The empty test guards the read of byte 0, which happens before has_magic looks at the size.
  return !datagram.empty() && datagram[0] == byte(PacketKind::Discover) && has_magic(datagram);
}

Bytes DiscoverReply::encode() const {
  Bytes out = with_tail(HEADER_SIZE, name);
  put_magic(out, PacketKind::DiscoverReply);
  put<std::uint64_t>(out, 5, host_id);
  return out;
}

std::optional<DiscoverReply> DiscoverReply::decode(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < HEADER_SIZE || datagram[0] != byte(PacketKind::DiscoverReply) || !has_magic(datagram)) {
    return std::nullopt;
  }
  DiscoverReply reply;
  reply.host_id = get<std::uint64_t>(datagram, 5);
  // The name is whatever follows the header, so a 13-byte reply gives an empty one.
  reply.name = lenient_text(datagram.subspan(HEADER_SIZE));
  return reply;
}

Bytes PairRequest::encode() const {
  Bytes out(HEADER_SIZE + message.size());
  put_magic(out, PacketKind::PairRequest);
  put<std::uint64_t>(out, 5, token);
  std::copy(message.begin(), message.end(), out.begin() + HEADER_SIZE);
  return out;
}

std::optional<PairRequest> PairRequest::decode(std::span<const std::uint8_t> datagram) {
  // The extra byte refuses a request with an empty message.
  if (datagram.size() < HEADER_SIZE + 1 || !has_magic(datagram)) return std::nullopt;
  PairRequest request;
  request.token = get<std::uint64_t>(datagram, 5);
  // The message is copied, so the request can outlive the datagram.
  request.message.assign(datagram.begin() + HEADER_SIZE, datagram.end());
  return request;
}

Bytes encode_pair_reply(std::span<const std::uint8_t> message) {
  Bytes out(1 + message.size());
  out[0] = byte(PacketKind::PairReply);
  std::copy(message.begin(), message.end(), out.begin() + 1);
  return out;
}

// The result is a view into `datagram`, not a copy, and is valid only as long as that buffer.
std::optional<std::span<const std::uint8_t>> decode_pair_reply(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 2 || datagram[0] != byte(PacketKind::PairReply)) return std::nullopt;
  return datagram.subspan(1);
}

std::array<std::uint8_t, PadState::SIZE> PadState::encode() const {
  std::array<std::uint8_t, SIZE> out{};
  out[0] = pad;
  out[1] = connected;
  put<std::uint16_t>(out, 2, buttons);
  out[4] = left_trigger;
  out[5] = right_trigger;
  put<std::int16_t>(out, 6, left_x);
  put<std::int16_t>(out, 8, left_y);
  put<std::int16_t>(out, 10, right_x);
  put<std::int16_t>(out, 12, right_y);
  return out;
}

// Payload bytes after the first 14 are ignored.
std::optional<PadState> PadState::decode(std::span<const std::uint8_t> payload) {
  if (!packet_at_least(payload, 39)) return std::nullopt;
  PadState state;
  state.pad = payload[0];
  state.connected = payload[1];
  state.buttons = get<std::uint16_t>(payload, 2);
  state.left_trigger = payload[4];
  state.right_trigger = payload[5];
  state.left_x = get<std::int16_t>(payload, 6);
  state.left_y = get<std::int16_t>(payload, 8);
  state.right_x = get<std::int16_t>(payload, 10);
  state.right_y = get<std::int16_t>(payload, 12);
  return state;
}

std::array<std::uint8_t, 8> encode_ping(std::uint64_t player_time) {
  std::array<std::uint8_t, 8> out;
  put<std::uint64_t>(out, 0, player_time);
  return out;
}

std::optional<std::uint64_t> decode_ping(std::span<const std::uint8_t> payload) {
  if (!packet_at_least(payload, 33)) return std::nullopt;
  return get<std::uint64_t>(payload, 0);
}

// Undoes encode_ping on the echoed bytes, so it gives the player's own time if the host returned
// them unchanged.
std::uint64_t Pong::player_time() const { return get<std::uint64_t>(echo, 0); }

std::array<std::uint8_t, 16> Pong::encode() const {
  std::array<std::uint8_t, 16> out;
  // The echo is copied as raw bytes; the host needs no knowledge of what they mean.
  std::copy(echo.begin(), echo.end(), out.begin());
  put<std::uint64_t>(out, 8, host_time);
  return out;
}

std::optional<Pong> Pong::decode(std::span<const std::uint8_t> payload) {
  if (!packet_at_least(payload, 41)) return std::nullopt;
  Pong pong;
  std::copy_n(payload.begin(), 8, pong.echo.begin());
  pong.host_time = get<std::uint64_t>(payload, 8);
  return pong;
}

std::array<std::uint8_t, 3> Rumble::encode() const { return {pad, large, small}; }

std::optional<Rumble> Rumble::decode(std::span<const std::uint8_t> payload) {
  // The length is tested first so that payload[0] exists; slot 3 passes and slot 4 is refused.
  if (!packet_at_least(payload, 28) || payload[0] > 3) return std::nullopt;
  // The braces fill the members in declaration order, so reordering them in the struct would mix
  // up the motors.
  return Rumble{payload[0], payload[1], payload[2]};
}

// The value is sent as given; the limits are applied in decode_bitrate.
std::array<std::uint8_t, 4> encode_bitrate(std::uint32_t kbps) {
  std::array<std::uint8_t, 4> out;
  put<std::uint32_t>(out, 0, kbps);
  return out;
}

std::optional<std::uint32_t> decode_bitrate(std::span<const std::uint8_t> payload) {
  if (!packet_at_least(payload, 29)) return std::nullopt;
  // A wish outside the range is adjusted, not dropped: 0 becomes 500 and 1000000 becomes 300000.
  return std::clamp(get<std::uint32_t>(payload, 0), MIN_KBPS, MAX_KBPS);
}

}  // namespace zepa::proto
