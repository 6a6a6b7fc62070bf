// The player's way to a host through an invite: the keys the invite brings, and its route,
// whose local pump address the session then treats as the host's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/options.hpp"
#include "client/session/handshake.hpp"
#include "core/result.hpp"
#include "link/invite.hpp"
#include "os/socket.hpp"

namespace zepa::client {

// A cloud secret's pairing key becomes the preset key; otherwise a secret k the invite code.
void take_invite_keys(const link::Invite& invite, Options& options);

// The key of an invite code, proved against the host before any pairing; nothing when the
// code is no invite code.
std::optional<PairingKey> invite_code_key(const std::optional<std::string>& invite_code);

using DialRelay = std::function<Result<os::Ipv4>(std::string_view relay, const link::RoomId& room)>;
using DialTunnel = std::function<Result<os::Ipv4>(std::string_view tunnel_host)>;

// "@linking", then the relay route when the invite names one and, when that fails or there is
// none, the tunnel when it names one, each with its progress lines; the failure text of the
// last route tried.
Result<os::Ipv4> invite_route(const link::Invite& invite, const DialRelay& dial_relay, const DialTunnel& dial_tunnel);

}  // namespace zepa::client
