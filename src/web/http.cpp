/*
 * Parses HTTP heads and WebSocket addresses and encodes bytes as base64. A reader first finds
 * where the head ends in the received bytes, then parses that part into a start line and a list of
 * fields, which are looked up by name without regard to case. Parsing is strict and stops at the
 * first error, so a caller gets a complete result or a message. Fields keep their order and
 * repeats, which the lookups rely on.
 */
#include "web/http.hpp"

#include "core/text.hpp"

namespace zepa::web {
namespace {

constexpr std::string_view LINE_END = "\r\n";

std::string_view ows_trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

bool token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Returns the first field of that name. The view points into this head, so it must not be used
// after the head is changed or destroyed.
std::optional<std::string_view> Head::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (same_word(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

bool Head::has_token(std::string_view name, std::string_view token) const {
  for (const auto& [key, value] : fields) {
    if (!same_word(key, name)) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // Repeated fields are searched too, item by item. For "keep-alive, Upgrade" and the token
      // "upgrade", the first item fails; the second matches once its leading blank is cut and case
      // is ignored.
      if (same_word(ows_trim(rest.substr(0, comma)), token)) return true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return false;
}

std::optional<std::size_t> head_end(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t at = text.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  // Counts the blank line in: a match at 16 gives 20, the place where the body starts.
  return at + 4;
}

Result<Head> parse_head(std::string_view text) {
  if (text.size() > MAX_HEAD) return fail("the head is too long");
  Head head;
  bool first = true;
  while (true) {
    const std::size_t end = text.find(LINE_END);
    if (end == std::string_view::npos) return fail("the head does not end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + LINE_END.size());
    // The search above stops at the first CR LF pair, so a CR or LF left inside the line stood
    // alone. Accepting it would let two readers split the head differently.
    if (line.find_first_of("\r\n") != std::string_view::npos) return fail("the head has a bare line end");
    // The blank line ends the head; text after it is ignored.
    if (line.empty()) {
      if (first) return fail("the head is empty");
      return head;
    }
    if (first) {
      head.start = line;
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    // Only the first colon divides name and value, so "Host: a:80" keeps "a:80". A blank before
    // the colon or at the start of the line fails the token check below, which also rules out
    // folded lines.
    if (colon == 0 || colon == std::string_view::npos) return fail("a header has no name");
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
      if (!token_char(c)) return fail("a header name is not a token");
    }
    // Checked before adding, so 100 fields fit and the next one fails.
    if (head.fields.size() >= 100) return fail("the head has too many headers");
    head.fields.emplace_back(std::string(name), std::string(ows_trim(line.substr(colon + 1))));
  }
}

Result<WsAddress> parse_ws_address(std::string_view text) {
  WsAddress out;
  if (text.starts_with("wss://")) {
    out.secure = true;
    text.remove_prefix(6);
  } else if (text.starts_with("ws://")) {
    text.remove_prefix(5);
  } else {
    return fail("not a WebSocket address");
  }
  const std::size_t slash = text.find('/');
  out.authority = text.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  const std::size_t colon = out.authority.rfind(':');
  out.host = out.authority.substr(0, colon);
  out.port = out.secure ? 443 : 80;
  if (colon != std::string::npos) {
    const auto port = text::parse_u16(std::string_view(out.authority).substr(colon + 1));
    // The sign is tested separately, so "+80" is refused whatever the number parser accepts. Port
    // 0 cannot be connected to.
    if (!port || *port == 0 || out.authority[colon + 1] == '+') return fail("the address has a bad port");
    out.port = *port;
  }
  if (out.host.empty()) return fail("the address has no host");
  for (const char c : out.authority + out.path) {
    // Without the cast, bytes from 0x80 up could be negative and would be refused as control
    // characters. Refusing CR and LF keeps an address from adding lines to a request built from
    // it.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return fail("the address has a blank or control character");
  }
  return out;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Three bytes form 24 bits, read as four 6-bit indexes; missing bytes count as zero and their
    // places become '='. The single byte 0x4D gives 0x4D0000, indexes 19 and 16, and so "TQ==".
    // Empty input gives an empty string.
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(ALPHABET[(group >> 18) & 63]);
    out.push_back(ALPHABET[(group >> 12) & 63]);
    out.push_back(left > 1 ? ALPHABET[(group >> 6) & 63] : '=');
    out.push_back(left > 2 ? ALPHABET[group & 63] : '=');
  }
  return out;
}

}  // namespace zepa::web
