/*
 * Turns text lines into commands for the host session loop. read_commands pulls the lines, repairs
 * their encoding and passes them to parse_command, which chooses by the first word how to read the
 * rest. The small readers return nothing for a bad number or bad hexadecimal digits, and the whole
 * line is then dropped, so no half-read command reaches the channel.
 */
#include "host/command.hpp"

#include <vector>

#include "core/text.hpp"

namespace zepa::host {
namespace {

// Cuts at the first blank only, so the second part may start with more blanks: "kick  7" gives
// "kick" and " 7". Callers trim where that matters.
std::pair<std::string_view, std::string_view> split_first_blank(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// Runs of blanks yield no empty parts. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view part = text.substr(0, blank);
    if (!part.empty()) parts.push_back(part);
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return parts;
}

std::optional<std::uint64_t> token_of(std::string_view text) { return text::parse_u64(text::trim(text)); }

// The sign is taken off by hand because the number itself is parsed as unsigned.
std::optional<std::int64_t> handle_of(std::string_view text) {
  text = text::trim(text);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
    // Refuses "-+5" here, whatever parse_u64 makes of a leading plus.
    if (!text.empty() && text.front() == '+') return std::nullopt;
  }
  const std::optional<std::uint64_t> magnitude = text::parse_u64(text);
  if (!magnitude) return std::nullopt;
  // 2^63 is one more than the largest int64 but exactly the magnitude of the smallest, so it is
  // allowed only with a minus.
  constexpr std::uint64_t LIMIT = std::uint64_t{1} << 63;
  if (negative) {
    if (*magnitude > LIMIT) return std::nullopt;
    // The smallest value is returned by name, since its magnitude has no positive int64 to negate.
    return *magnitude == LIMIT ? INT64_MIN : -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude >= LIMIT) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

// Lenient on purpose of its form: any text but exactly "0" means on.
bool flag_of(std::string_view text) { return text != "0"; }

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_exact(std::string_view text) {
  // Two digits make a byte, so a 16-byte room takes exactly 32 characters.
  if (text.size() != N * 2) return std::nullopt;
  const std::optional<std::string> bytes = text::from_hex_any(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return out;
}

// Drops other characters instead of refusing the name, and the limit of 20 counts kept ones: "my
// pc-1" becomes "mypc1". The result may be empty.
std::string from_name(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool counts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.';
    if (!counts) continue;
    name.push_back(c);
    if (name.size() == 20) break;
  }
  return name;
}

std::optional<Command> parse_cloud(std::string_view rest) {
  const std::vector<std::string_view> parts = split_blanks(rest);
  // In order: room, secret, own flag, relay, sender name. Further parts are ignored. Unlike
  // flag_of, the own flag is set only by "1".
  if (parts.size() < 5) return std::nullopt;
  const auto room = hex_exact<16>(parts[0]);
  const auto secret = hex_exact<32>(parts[1]);
  if (!room || !secret) return std::nullopt;
  return Command{Command::Cloud{*room, *secret, parts[2] == "1", std::string(parts[3]), from_name(parts[4])}};
}

}  // namespace

std::optional<Command> parse_command(std::string_view line) {
  line = text::trim(line);
  const auto [word, rest] = split_first_blank(line);
  if (word == "accept" || word == "deny" || word == "kick") {
    const std::optional<std::uint64_t> token = token_of(rest);
    if (!token) return std::nullopt;
    if (word == "accept") return Command{Command::Accept{*token}};
    if (word == "deny") return Command{Command::Deny{*token}};
    return Command{Command::Kick{*token}};
  }
  if (word == "kbm") {
    const auto [token_text, flag_text] = split_first_blank(rest);
    const std::optional<std::uint64_t> token = token_of(token_text);
    if (!token) return std::nullopt;
    // The flag may be left out: "kbm 7" means on, "kbm 7 0" means off.
    const bool has_flag = rest.find(' ') != std::string_view::npos;
    return Command{Command::Kbm{*token, has_flag ? flag_of(text::trim(flag_text)) : true}};
  }
  if (word == "perm") {
    const std::vector<std::string_view> parts = split_blanks(rest);
    if (parts.size() < 3) return std::nullopt;
    const std::optional<std::uint64_t> token = token_of(parts[0]);
    // The length test must come before the [0] below and also refuses words such as "km".
    if (!token || parts[1].size() != 1) return std::nullopt;
    const char kind = parts[1][0];
    if (kind != 'k' && kind != 'm' && kind != 'p') return std::nullopt;
    return Command{Command::Perm{*token, kind, flag_of(parts[2])}};
  }
  if (word == "share") {
    // Only the first blank splits, so an exe name with blanks stays whole.
    const auto [handle_text, exe] = split_first_blank(rest);
    const std::optional<std::int64_t> handle = handle_of(handle_text);
    if (!handle) return std::nullopt;
    return Command{Command::Share{*handle, std::string(text::trim(exe))}};
  }
  if (word == "link") {
    const std::string_view what = text::trim(rest);
    if (what == "on" || what == "new") return Command{Command::Link{true}};
    if (what == "off") return Command{Command::Link{false}};
    return std::nullopt;
  }
  if (word == "cloud") return parse_cloud(rest);
  return std::nullopt;
}

void read_commands(CommandChannel& channel,
                   const std::function<std::optional<std::string>()>& next_line) {
  while (std::optional<std::string> line = next_line()) {
    std::optional<Command> command = parse_command(text::utf8_lenient(*line));
    // A line that gives no command is passed over, but a send that returns false ends the reader
    // even if lines remain.
    if (command && !channel.send(std::move(*command))) return;
  }
}

}  // namespace zepa::host
