/*
 * Turns the player form into the player child's arguments and builds the command lines for the
 * host child. A target is first tried as an invite and passed on as typed; otherwise it is parsed
 * as an IPv4 or IPv6 address and written back in one canonical form with a port. Functions keep no
 * state, and the host line builders only format what they are given.
 */
#include "ui/child/command.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/text.hpp"
#include "link/invite.hpp"
#include "os/socket.hpp"
#include "proto/config.hpp"

namespace zepa::ui {
namespace {

constexpr std::uint32_t LARGEST_PIN = 999999;

using Ipv6 = std::array<std::uint16_t, 8>;

// The parser used here reads an address together with a port, so a port of 0 is added for it and
// then dropped from the result.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  const auto address = os::Ipv4::parse(fmt::format("{}:0", text));
  if (!address) return std::nullopt;
  return address->address;
}

// At most four hexadecimal digits, so the value fits 16 bits and the cast loses nothing.
std::optional<std::uint16_t> parse_group(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  const auto value = text::parse_hex_u32(digits);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Groups on both sides of at most one "::"; the last piece may be a dotted IPv4 address.
std::optional<Ipv6> parse_ipv6(std::string_view text) {
  // `head` takes the groups before "::" and `tail` those after it; without "::" all groups go into
  // `head`.
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = text.find("::");
  const bool compressed = gap != std::string_view::npos;
  // An empty part is valid because "::" may stand at either end. `last` tells whether the part
  // ends the whole address, the one place where a dotted piece may stand.
  const auto fill = [](std::string_view part, std::vector<std::uint16_t>& groups, bool last) {
    if (part.empty()) return true;
    const std::vector<std::string_view> pieces = text::split(part, ':');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (last && i + 1 == pieces.size() && pieces[i].find('.') != std::string_view::npos) {
        const auto v4 = parse_ipv4(pieces[i]);
        if (!v4) return false;
        groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
        groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
        continue;
      }
      const auto group = parse_group(pieces[i]);
      if (!group) return false;
      groups.push_back(*group);
    }
    return true;
  };
  if (compressed) {
    if (!fill(text.substr(0, gap), head, false) || !fill(text.substr(gap + 2), tail, true)) return std::nullopt;
    // "::" has to stand for at least one group, which leaves room for seven written ones.
    if (head.size() + tail.size() > 7) return std::nullopt;
  } else if (!fill(text, head, true) || head.size() != 8) {
    return std::nullopt;
  }
  Ipv6 address{};
  std::copy(head.begin(), head.end(), address.begin());
  // The tail is aligned to the end and the gap keeps its zeros: "fe80::1" puts 0xFE80 in group 0
  // and 1 in group 7.
  std::copy(tail.begin(), tail.end(), address.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return address;
}

// RFC 5952: lowercase, the first longest run of two or more zero groups as "::"; an
// IPv4-mapped address keeps its dotted tail.
std::string ipv6_text(const Ipv6& a) {
  if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0xFFFF) {
    return fmt::format("::ffff:{}.{}.{}.{}", a[6] >> 8, a[6] & 0xFF, a[7] >> 8, a[7] & 0xFF);
  }
  std::size_t best = 0, best_size = 0;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && a[i + run] == 0) ++run;
    // Strictly greater, so the first of equally long runs wins: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    if (run > best_size) best = i, best_size = run;
    i += run == 0 ? 1 : run;
  }
  // A single zero group is written as "0", not shortened.
  if (best_size < 2) best_size = 0;
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (best_size != 0 && i == best) {
      out += "::";
      // One less than the run, because the loop's own increment skips the last group of it.
      i += best_size - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += fmt::format("{:x}", a[i]);
  }
  return out;
}

// The digit test comes first, so signs and blanks are refused whatever the number parser accepts.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return text::parse_u16(text);
}

// "a.b.c.d:port" or "[v6]:port"; a bare address takes the session port.
std::optional<std::string> canonical_target(std::string_view addr) {
  // Forms with a port are tried before bare ones. An IPv6 port needs the brackets: "::1:80" is
  // read below as an address whose last group is 0x80, and gets the session port.
  if (const auto v4 = os::Ipv4::parse(addr)) return v4->text();
  if (addr.starts_with('[')) {
    const std::size_t close = addr.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto v6 = parse_ipv6(addr.substr(1, close - 1));
    const auto port = parse_port(addr.substr(close + 2));
    if (!v6 || !port) return std::nullopt;
    return fmt::format("[{}]:{}", ipv6_text(*v6), *port);
  }
  if (const auto v4 = parse_ipv4(addr)) return os::Ipv4{*v4, proto::port()}.text();
  if (const auto v6 = parse_ipv6(addr)) return fmt::format("[{}]:{}", ipv6_text(*v6), proto::port());
  return std::nullopt;
}

// A missing key and a blank value both give an empty string, so callers need not tell them apart.
std::string field(const std::map<std::string, std::string>& form, const std::string& key) {
  const auto found = form.find(key);
  return found == form.end() ? std::string() : std::string(text::trim(found->second));
}

const char* bit(bool on) { return on ? "1" : "0"; }

}  // namespace

Result<std::vector<std::string>> play_args(const std::map<std::string, std::string>& form) {
  const std::string addr = field(form, "addr");
  // An invite returns here, so a PIN in the form is not added to its arguments.
  if (link::parse(addr)) return std::vector<std::string>{"play", addr, "--no-prompt", "--use-settings"};
  const auto target = canonical_target(addr);
  if (!target) return fail("bad address");
  std::vector<std::string> args{"play", *target, "--no-prompt", "--use-settings"};
  // Zero, too large or unreadable PINs are left out without failing the call.
  if (const auto pin = text::parse_u32(field(form, "pin")); pin && *pin >= 1 && *pin <= LARGEST_PIN) {
    args.push_back("--pin");
    args.push_back(std::to_string(*pin));
  }
  return args;
}

namespace host_line {

// The values are joined with single blanks and neither quoted nor checked. A line break inside one
// would end the command early, since the receiver gets one command per line.
std::string share(std::int64_t window, std::string_view exe) { return fmt::format("share {} {}", window, exe); }
std::string guest(std::string_view action, std::string_view token) { return fmt::format("{} {}", action, token); }
std::string kbm(std::string_view token, bool on) { return fmt::format("kbm {} {}", token, bit(on)); }
std::string perm(std::string_view token, char kind, bool on) {
  return fmt::format("perm {} {} {}", token, kind, bit(on));
}
std::string cloud(std::string_view room, std::string_view secret, bool own, std::string_view relay,
                  std::string_view user) {
  return fmt::format("cloud {} {} {} {} {}", room, secret, bit(own), relay, user);
}

}  // namespace host_line

}  // namespace zepa::ui
