// HTTP/1.1 heads and WebSocket addresses, as far as the WebSocket opening handshake needs
// them. Pure functions over outside input: lengths and counts are checked, nothing is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace zepa::web {

// A head longer than this is refused before it is parsed.
inline constexpr std::size_t MAX_HEAD = 8 * 1024;

struct Head {
  std::string start;  // the request or status line
  std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values trimmed

  // The first field of that name (any letter case).
  std::optional<std::string_view> field(std::string_view name) const;
  // True when the field's comma-separated list holds `token` (any letter case).
  bool has_token(std::string_view name, std::string_view token) const;
};

// Where the empty line that ends a head stops (the offset after its CR LF CR LF), or nothing
// while it has not arrived.
std::optional<std::size_t> head_end(std::span<const std::uint8_t> bytes);
// A head up to and including its empty line. Refuses bare line ends, folded lines, fields
// without a colon and heads over MAX_HEAD.
Result<Head> parse_head(std::string_view text);

struct WsAddress {
  bool secure = false;     // wss
  std::string host;        // without its port: for SNI, the name check and the lookup
  std::uint16_t port = 0;  // 443 or 80 unless given
  std::string authority;   // the Host header: the host and any port as written
  std::string path;        // "/" when none; the query stays in it
};

// "ws://" or "wss://", a host with an optional port, an optional path.
Result<WsAddress> parse_ws_address(std::string_view text);

// Standard padded base64.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace zepa::web
