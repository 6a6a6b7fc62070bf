// Invite texts: codes "ZEPA-" plus 26 characters, tunnel links and "zepa://" links, read into
// one record. Pure text and byte work; only `parse` reads the settings file. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zepa::link {

using RoomId = std::array<std::uint8_t, 16>;
using CloudSecret = std::array<std::uint8_t, 32>;

struct RelayRoute {
  std::string server;  // as written (not resolved)
  RoomId room{};
  bool operator==(const RelayRoute&) const = default;
};

struct Invite {
  std::string k;                      // the normalized code, a link secret, or empty
  std::optional<std::string> host;    // tunnel host of an https link, maybe with ":port"
  std::optional<RelayRoute> relay;
  std::optional<CloudSecret> c;       // cloud secret of a brokered connection
  bool operator==(const Invite&) const = default;
};

// The 26 code characters of a typed or pasted code, or nothing. Accepts the prefix, any
// case, blanks, hyphens and dashes between characters, and I, L, O for 1, 1, 0.
std::optional<std::string> normalize_code(std::string_view text);
// The normalized first code in a longer text (a clipboard), or nothing; texts over 2000
// bytes are not searched.
std::optional<std::string> find_code(std::string_view text);
// The relay room of a normalized code: only this, never the code, reaches the relay.
RoomId code_room(std::string_view code);
// The display form ("ZEPA-" and seven groups, 37 characters) of the code made of `bytes`.
std::string make_code(const RoomId& bytes);
// "ZEPA-" and the text in pieces of four bytes joined by "-" (the last maybe shorter), invalid
// UTF-8 in a piece replaced: how a code is shown.
std::string display_code(std::string_view code);
// A link secret: `bytes` as unpadded base64url, 22 characters; the first form draws them.
std::string new_secret();
std::string new_secret(const RoomId& bytes);

// A code first (its relay is `relay_server` of the settings file, read now, else the built-in
// one), else an https or "zepa://" link; nothing for any other text.
std::optional<Invite> parse(std::string_view text);
// The same with the relay server a code names given.
std::optional<Invite> parse(std::string_view text, std::string_view code_relay);

}  // namespace zepa::link
