// The datagrams of the session port: the kind byte that starts each one, the plain datagrams
// exchanged before admission, and the small payloads of sealed packets. All numbers are
// little-endian. Decoders check lengths first and never trust the sender; they give nothing
// for a datagram a receiver drops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::proto {

enum class PacketKind : std::uint8_t {
  Video = 1,
  Hello = 2,
  Config = 3,
  Ping = 4,
  Pong = 5,
  KeyframeRequest = 6,
  Input = 7,
  Pad = 8,
  Discover = 9,
  DiscoverReply = 10,
  Audio = 11,
  Bye = 12,
  Cursor = 13,
  Rumble = 14,
  PairRequest = 15,
  PairReply = 16,
  Bitrate = 17,
  Clipboard = 18,
  Microphone = 19,
  NextScreen = 20,
};

using Bytes = std::vector<std::uint8_t>;
using NonceBytes = std::array<std::uint8_t, 16>;

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'Z', 'E', 'P', 'A'};
// Bytes a sealed packet adds to its payload (kind, counter, tag).
inline constexpr std::size_t SEALED_OVERHEAD = 25;

// Hello flags: bit 0 HEVC, bit 1 full colour, bits 2-4 the screen fit.
inline constexpr std::uint8_t HELLO_HEVC = 1;
inline constexpr std::uint8_t HELLO_FULL444 = 2;
inline constexpr std::uint8_t FIT_VIRTUAL = 4, FIT_MATCH = 8, FIT_OFF = 16;

struct Hello {
  static constexpr std::size_t HEADER_SIZE = 56;
  static constexpr std::size_t NAME_LIMIT = 32;

  std::string name;  // UTF-8; at most NAME_LIMIT bytes are sent, cut at a whole character
  std::uint64_t token = 0;
  NonceBytes nonce{};
  std::array<std::uint8_t, 16> tag{};
  std::uint16_t width = 0, height = 0, fps = 0;
  std::uint32_t kbps = 0;
  std::uint8_t flags = 0;

  Bytes encode() const;
  // At least 56 bytes with the magic (the caller has tested the kind byte); invalid UTF-8 in
  // the name becomes U+FFFD; bytes after the 32 name bytes are ignored.
  static std::optional<Hello> decode(std::span<const std::uint8_t> datagram);
};

enum class ConfigStatus : std::uint8_t { Accepted = 0, PairingNeeded = 1, RoomFull = 2, Waiting = 3, Refused = 4 };

struct Config {
  static constexpr std::size_t SIZE = 32;

  std::uint8_t status = 0;  // a ConfigStatus; any byte is kept as received
  std::uint16_t width = 0, height = 0, fps = 0;
  NonceBytes host_nonce{};
  std::uint64_t host_id = 0;

  std::array<std::uint8_t, SIZE> encode() const;
  // At least 32 bytes starting with kind 3; bytes after 32 are ignored.
  static std::optional<Config> decode(std::span<const std::uint8_t> datagram);
};

// Discover: 5 bytes; a host answers one of at least 5 bytes with the magic.
std::array<std::uint8_t, 5> encode_discover();
bool is_discover(std::span<const std::uint8_t> datagram);

struct DiscoverReply {
  static constexpr std::size_t HEADER_SIZE = 13;
  std::uint64_t host_id = 0;
  std::string name;  // sent in full

  Bytes encode() const;
  // At least 13 bytes with kind 10 and the magic; the name decoded with U+FFFD replacement.
  static std::optional<DiscoverReply> decode(std::span<const std::uint8_t> datagram);
};

struct PairRequest {
  static constexpr std::size_t HEADER_SIZE = 13;
  std::uint64_t token = 0;
  Bytes message;  // the player's SPAKE2 message

  Bytes encode() const;
  // At least 14 bytes with the magic (the caller has tested the kind byte).
  static std::optional<PairRequest> decode(std::span<const std::uint8_t> datagram);
};

// PairReply: kind 16, then the host's SPAKE2 message.
Bytes encode_pair_reply(std::span<const std::uint8_t> message);
// At least 2 bytes with kind 16: the message.
std::optional<std::span<const std::uint8_t>> decode_pair_reply(std::span<const std::uint8_t> datagram);

// Sealed payloads. Each decoder applies the receiver's rule, stated as the whole packet's
// length; a payload is SEALED_OVERHEAD bytes shorter.

struct PadState {
  static constexpr std::size_t SIZE = 14;
  std::uint16_t buttons = 0;
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  std::uint8_t pad = 0;
  std::uint8_t left_trigger = 0, right_trigger = 0;
  std::uint8_t connected = 0;  // any non-zero byte received means connected

  std::array<std::uint8_t, SIZE> encode() const;
  // Host: a packet of at least 39 bytes.
  static std::optional<PadState> decode(std::span<const std::uint8_t> payload);
};

// Ping: the player's now_us. Host: a packet of at least 33 bytes.
std::array<std::uint8_t, 8> encode_ping(std::uint64_t player_time);
std::optional<std::uint64_t> decode_ping(std::span<const std::uint8_t> payload);

// Pong: the Ping's 8 bytes echoed, then the host's now_us. Player: a packet of at least 41 bytes.
struct Pong {
  std::array<std::uint8_t, 8> echo{};
  std::uint64_t host_time = 0;
  std::uint64_t player_time() const;

  std::array<std::uint8_t, 16> encode() const;
  static std::optional<Pong> decode(std::span<const std::uint8_t> payload);
};

// Rumble: pad slot, large motor, small motor. Player: a packet of at least 28 bytes and a slot
// of 0 to 3.
struct Rumble {
  std::uint8_t pad = 0, large = 0, small = 0;

  std::array<std::uint8_t, 3> encode() const;
  static std::optional<Rumble> decode(std::span<const std::uint8_t> payload);
};
// A rumble byte as an XInput motor speed (0 to 65535).
inline std::uint16_t motor_speed(std::uint8_t value) { return static_cast<std::uint16_t>(value * 257); }

// Bitrate: wanted kbit/s. Host: a packet of at least 29 bytes; clamped to 500 ... 300000.
inline constexpr std::uint32_t MIN_KBPS = 500, MAX_KBPS = 300000;
std::array<std::uint8_t, 4> encode_bitrate(std::uint32_t kbps);
std::optional<std::uint32_t> decode_bitrate(std::span<const std::uint8_t> payload);

// NextScreen: one zero byte; the host does not read it.
inline constexpr std::array<std::uint8_t, 1> NEXT_SCREEN_PAYLOAD = {0};

}  // namespace zepa::proto
