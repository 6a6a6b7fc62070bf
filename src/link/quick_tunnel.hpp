// The quick tunnel: finding and starting the tunnel program, reading its error stream for the
// public address and the edge location, and waiting until the public resolver knows the name.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "os/process.hpp"
#include "os/socket.hpp"

namespace zepa::link {

// Where host-side lines go (the host's line writer); any thread.
using Say = std::function<void(std::string_view line)>;

// The domain the tunnel service publishes quick tunnels under, and the public resolver asked
// whether a tunnel's name is published yet (ZEPA_RESOLVER=IP:PORT replaces it, so tests can
// name one of their own).
inline constexpr std::string_view TUNNEL_DOMAIN = "trycloudflare.com";
os::Ipv4 resolver();

inline constexpr auto ADDRESS_WAIT = std::chrono::seconds(40);
inline constexpr auto PUBLISH_WAIT = std::chrono::seconds(40);

// The tunnel program: beside this program, under ProgramFiles(x86), ProgramFiles or
// LOCALAPPDATA in "cloudflared", then along PATH; the first regular file, or nothing.
std::optional<std::string> cloudflared();

// The edge location of a line holding "location=": the run of ASCII letters and digits after it.
std::optional<std::string> find_location(std::string_view line);
// The public address of a line: from the first "https://", the run of letters and digits of
// any script and ".:/-"; only when it ends in "." and the domain.
std::optional<std::string> find_address(std::string_view line, std::string_view domain = TUNNEL_DOMAIN);

// Starts the tunnel program at `path` for the local bridge and reads its error stream on a
// thread of its own (never joined), which prints the edge lines. The address, once the program
// printed one within 40 s; otherwise the program is killed and the failure is the set-up's
// message.
struct Tunnel {
  os::Process child;
  std::string url;
};
Result<Tunnel> start_tunnel(const std::string& path, const Say& say);

// The DNS query for an A record of `name` with `id`; nothing when a label is empty or over 63
// bytes.
std::optional<std::vector<std::uint8_t>> dns_query(std::string_view name, std::uint16_t id);
// A reply to query `id` that says the name exists: 13 bytes or more, the id, response code 0,
// answers.
bool dns_published(std::span<const std::uint8_t> reply, std::uint16_t id);
// Asks `server` about `host` (the address without "https://") until it answers or 40 whole
// seconds have passed since the call, a 2 s pause first; never fails.
void wait_published(std::string_view host, const os::Ipv4& server);

}  // namespace zepa::link
