/*
 * Turns invite texts into a route and a secret, and makes the codes and secrets that go into them.
 * parse first tries the text as a code, which normalize_code reduces to 26 plain characters; that
 * form is both the secret and the input of code_room, so host and guest reach the same room
 * without passing its id along. Other text must be an https or zepa link, whose part after "#"
 * read_fragment checks piece by piece.
 */
#include "link/invite.hpp"

#include <algorithm>
#include <span>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "os/random.hpp"
#include "settings/settings.hpp"

namespace zepa::link {
namespace {

// 32 characters, one for each 5-bit value; I, L, O and U are left out.
constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 16 bytes are 128 bits: 25 groups of 5 and a rest of 3 bits, which takes a 26th character.
constexpr std::size_t CODE_SIZE = 26;
constexpr std::string_view CODE_PREFIX = "ZEPA";
// Host and guest must hash the same prefix, or one code would lead them to two rooms.
constexpr std::string_view ROOM_PREFIX = "vurn-jolt-w7";
constexpr std::size_t FIND_LIMIT = 2000;
constexpr std::size_t HOST_LIMIT = 119;
constexpr std::size_t SECRET_MINIMUM = 16;

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// ":" allows a port, while "/" and "@" are refused, so a path or a user name cannot pass as part
// of the host.
bool host_char(char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == ':'; }
bool secret_char(char c) { return ascii_alnum(c) || c == '-' || c == '_'; }

bool host_text(std::string_view text) {
  if (text.empty() || text.size() > HOST_LIMIT) return false;
  for (const char c : text) {
    if (!host_char(c)) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// U+2010..U+2015 in UTF-8: E2 80 90..95.
bool dash_at(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
         static_cast<unsigned char>(text[i + 2]) <= 0x95;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_bytes(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  const auto raw = text::from_hex_any(text);
  if (!raw) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>((*raw)[i]);
  return out;
}

// The bits of `bytes`, most significant first, in groups of `width` naming characters of
// `alphabet`; a last short group is filled up with zero bits (no padding characters).
std::string bit_groups(std::span<const std::uint8_t> bytes, int width, std::string_view alphabet) {
  // With width 5 the byte FF gives 31, then the remaining bits 111 become 11100, or 28: "ZW" in
  // ALPHABET. Bits already used stay in `bits` until they shift out, and the mask hides them.
  std::string out;
  const std::uint32_t mask = (1u << width) - 1;
  std::uint32_t bits = 0;
  int held = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= width) {
      held -= width;
      out.push_back(alphabet[(bits >> held) & mask]);
    }
  }
  if (held > 0) out.push_back(alphabet[(bits << (width - held)) & mask]);
  return out;
}

std::string configured_relay() {
  std::string relay(text::trim(settings::Settings::load().get("relay_server")));
  // A blank setting falls back to the value that a fresh Settings object gives.
  if (relay.empty()) relay = settings::Settings().get("relay_server");
  return relay;
}

struct Fragment {
  std::optional<std::string> k;
  std::optional<CloudSecret> c;
  std::optional<RoomId> r;
  std::optional<std::string> s;
};

// Nothing when a piece voids the whole text; a bad r only clears the room.
std::optional<Fragment> read_fragment(std::string_view fragment) {
  Fragment out;
  for (;;) {
    const std::size_t amp = fragment.find('&');
    const std::string_view piece = fragment.substr(0, amp);
    const std::size_t equals = piece.find('=');
    // The key must be exactly one character. An empty piece has no "=" and fails here too, so a
    // trailing "&" voids the text.
    if (equals != 1) return std::nullopt;
    const std::string_view value = piece.substr(2);
    switch (piece[0]) {
      case 'c':
        out.c = hex_bytes<32>(value);
        if (!out.c) return std::nullopt;
        break;
      case 'k':
        if (value.size() < SECRET_MINIMUM) return std::nullopt;
        for (const char ch : value) {
          if (!secret_char(ch)) return std::nullopt;
        }
        out.k = std::string(value);
        break;
      case 'r':
        out.r = hex_bytes<16>(value);
        break;
      case 's':
        if (!host_text(value)) return std::nullopt;
        out.s = std::string(value);
        break;
      default:
        return std::nullopt;
    }
    if (amp == std::string_view::npos) return out;
    fragment.remove_prefix(amp + 1);
  }
}

std::optional<Invite> parse_link(std::string_view text) {
  text = text::trim(text);
  constexpr std::string_view HTTPS = "https://", ZEPA = "zepa://";
  const bool https = text.starts_with(HTTPS);
  if (!https && !text.starts_with(ZEPA)) return std::nullopt;
  text.remove_prefix(https ? HTTPS.size() : ZEPA.size());
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view authority = text.substr(0, hash);
  while (authority.ends_with('/')) authority.remove_suffix(1);
  if (!host_text(authority)) return std::nullopt;
  const auto fragment = read_fragment(text.substr(hash + 1));
  if (!fragment || (!fragment->k && !fragment->c)) return std::nullopt;

  Invite out;
  out.k = fragment->k.value_or("");
  out.c = fragment->c;
  if (https) {
    out.host = std::string(authority);
    // The relay is an extra route beside the tunnel host, so half a route is dropped without
    // refusing the link.
    if (fragment->s && fragment->r) out.relay = RelayRoute{*fragment->s, *fragment->r};
  } else {
    // Without a tunnel host the relay is the only way in, so a room is required; an s piece is not
    // used here.
    if (!fragment->r) return std::nullopt;
    out.relay = RelayRoute{std::string(authority), *fragment->r};
  }
  return out;
}

}  // namespace

std::optional<std::string> normalize_code(std::string_view text) {
  text = text::trim(text);
  if (text.starts_with("zepa://join/") || text.starts_with("ZEPA://JOIN/")) text.remove_prefix(12);
  if (text.empty()) return std::nullopt;
  const std::string upper = ascii_upper(text);
  std::string_view rest = upper;
  if (rest.starts_with(CODE_PREFIX)) {
    rest.remove_prefix(CODE_PREFIX.size());
    if (rest.empty()) return std::nullopt;
  }
  std::string code;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == ' ' || c == '-') continue;
    if (dash_at(rest, i)) {
      // The loop's own step skips the third byte of the dash.
      i += 2;
      continue;
    }
    const char taken = c == 'I' || c == 'L' ? '1' : c == 'O' ? '0' : c;
    if (ALPHABET.find(taken) == std::string_view::npos) return std::nullopt;
    if (code.size() == CODE_SIZE) return std::nullopt;
    code.push_back(taken);
  }
  if (code.size() != CODE_SIZE) return std::nullopt;
  return code;
}

std::optional<std::string> find_code(std::string_view text) {
  if (text.size() > FIND_LIMIT) return std::nullopt;
  const std::string upper = ascii_upper(text);
  // Only the first "ZEPA-" is tried. A space ends the code here, although normalize_code would
  // skip it.
  const std::size_t start = upper.find("ZEPA-");
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = start;
  while (end < upper.size() && (ascii_alnum(upper[end]) || upper[end] == '-')) ++end;
  return normalize_code(std::string_view(upper).substr(start, end - start));
}

// `code` must be normalized, since a dash or a small letter would change the digest and so the
// room. The first 16 of the digest's 32 bytes become the id.
RoomId code_room(std::string_view code) {
  std::string input(ROOM_PREFIX);
  input.append(code);
  const auto digest = crypto::sha256(crypto::bytes_of(input));
  RoomId out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

// The 26 characters become six groups of four and one of two, 37 characters with the prefix and
// dashes.
std::string make_code(const RoomId& bytes) { return display_code(bit_groups(bytes, 5, ALPHABET)); }

std::string display_code(std::string_view code) {
  std::string out(CODE_PREFIX);
  // A cut after four bytes can split a multi-byte character, so each group goes through
  // utf8_lenient.
  for (std::size_t i = 0; i < code.size(); i += 4) out.append("-").append(text::utf8_lenient(code.substr(i, 4)));
  return out;
}

std::string new_secret() {
  RoomId bytes{};
  os::random_fill(bytes);
  return new_secret(bytes);
}

std::string new_secret(const RoomId& bytes) {
  // 128 bits in groups of 6 give 22 characters, above SECRET_MINIMUM, and none of them is "&" or
  // "=", which would break the fragment.
  return bit_groups(bytes, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}

std::optional<Invite> parse(std::string_view text) {
  // The settings are loaded only for a code, since a link names its own route.
  return normalize_code(text) ? parse(text, configured_relay()) : parse_link(text);
}

std::optional<Invite> parse(std::string_view text, std::string_view code_relay) {
  if (const auto code = normalize_code(text)) {
    return Invite{*code, std::nullopt, RelayRoute{std::string(code_relay), code_room(*code)}, std::nullopt};
  }
  return parse_link(text);
}

}  // namespace zepa::link
