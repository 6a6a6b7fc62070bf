/*
 * Turns an invite into keys and an address. The dialling is passed in as two functions; this code
 * fixes their order, relay first and tunnel only as a fallback, and reports progress between them.
 */
#include "client/session/invite_route.hpp"

#include "client/status.hpp"
#include "proto/link.hpp"
#include "wire/pair.hpp"

namespace zepa::client {

void take_invite_keys(const link::Invite& invite, Options& options) {
  if (invite.c) {
    options.preset_key = wire::session_pair_key(*invite.c);
  } else if (!invite.k.empty()) {
    options.invite_code = invite.k;
  }
}

std::optional<PairingKey> invite_code_key(const std::optional<std::string>& invite_code) {
  if (!invite_code) return std::nullopt;
  const auto code = link::normalize_code(*invite_code);
  if (!code) return std::nullopt;
  return proto::code_key(*code);
}

Result<os::Ipv4> invite_route(const link::Invite& invite, const DialRelay& dial_relay, const DialTunnel& dial_tunnel) {
  (void)status::say(status::LINKING);
  // Starts as a failure, so an invite that names neither route returns this text and the tunnel
  // test below needs no extra case.
  Result<os::Ipv4> route = fail(std::string(status::NO_ROUTE));
  if (invite.relay) {
    (void)status::say(status::connecting_relay(invite.relay->server));
    route = dial_relay(invite.relay->server, invite.relay->room);
    (void)status::say(route ? status::route_relay(invite.relay->server) : status::relay_failed(route.error().message));
  }
  if (!route && invite.host) {
    (void)status::say(status::connecting_cloudflare(*invite.host));
    // Replaces the failure of a relay tried before, which has already been printed.
    route = dial_tunnel(*invite.host);
    if (route) (void)status::say(status::ROUTE_CLOUDFLARE);
  }
  return route;
}

}  // namespace zepa::client
