/*
 * Checks two things a client does with an invite: it stores the invite's secrets in the options,
 * and it turns the invite's routes into one address. The key cases compare an invite that carries
 * a cloud secret with one that does not, and look at which option changed. The route cases pass
 * invite_route two lambdas that play the relay and the tunnel, then compare the captured output
 * and the returned address or error text.
 */
#include "client/session/invite_route.hpp"

#include <gtest/gtest.h>

#include "proto/link.hpp"
#include "wire/pair.hpp"

namespace zepa::client {
namespace {

TEST(InviteKeys, ACloudSecretIsThePresetKeyElseTheSecretIsTheInviteCode) {
  link::Invite cloud;
  cloud.k = "abcdefghijklmnop";
  cloud.c = link::CloudSecret{7};
  Options options;
  // A code from before, so the test can tell "left alone" (the cloud invite) from "overwritten"
  // (the code invite below).
  options.invite_code = "earlier";
  take_invite_keys(cloud, options);
  EXPECT_EQ(options.preset_key, wire::session_pair_key(*cloud.c));
  EXPECT_EQ(options.invite_code, "earlier");

  link::Invite code;
  code.k = "000G40R40M30E209185GR38E1W";
  Options plain;
  plain.invite_code = "earlier";
  take_invite_keys(code, plain);
  EXPECT_FALSE(plain.preset_key);
  EXPECT_EQ(plain.invite_code, code.k);
  // Only a real code has a key of its own; a link secret pairs instead.
  EXPECT_EQ(invite_code_key(plain.invite_code), proto::code_key(code.k));
  EXPECT_FALSE(invite_code_key(std::string("abcdefghijklmnop")));
  EXPECT_FALSE(invite_code_key(std::nullopt));
}

TEST(InviteRoute, TheTunnelFollowsAFailedRelayAndOnlyThen) {
  // Both routes give this same address on success, so only the printed lines tell which one was
  // used.
  const os::Ipv4 pump{{127, 0, 0, 1}, 4000};
  struct Case {
    const char* name;
    bool relay, tunnel, relay_works, tunnel_works;
    const char* lines;
    const char* result;  // the address, or the failure text
  };
  const Case cases[] = {
      {"relay works", true, true, true, true,
       "@linking\nConnecting through the relay server r.test...\n@route relay=r.test\n", "127.0.0.1:4000"},
      {"relay fails", true, true, false, true,
       "@linking\nConnecting through the relay server r.test...\nRelay: refused\n"
       "Connecting through Cloudflare (t.test:8443)...\n@route cloudflare\n", "127.0.0.1:4000"},
      {"both fail", true, true, false, false,
       "@linking\nConnecting through the relay server r.test...\nRelay: refused\n"
       "Connecting through Cloudflare (t.test:8443)...\n", "expired"},
      {"tunnel only", false, true, false, true,
       "@linking\nConnecting through Cloudflare (t.test:8443)...\n@route cloudflare\n", "127.0.0.1:4000"},
      {"no route", false, false, false, false, "@linking\n", "this link has no route"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link::Invite invite;
    if (c.relay) invite.relay = link::RelayRoute{"r.test", {}};
    if (c.tunnel) invite.host = "t.test:8443";
    // Starts afresh for each case; GoogleTest allows one stdout capture at a time, so the matching
    // GetCapturedStdout must run before the next round.
    testing::internal::CaptureStdout();
    const auto route = invite_route(
        invite,
        [&](std::string_view, const link::RoomId&) -> Result<os::Ipv4> {
          if (c.relay_works) return pump;
          // A relay failure is printed as "Relay: refused", while the tunnel's "expired" comes
          // back as the result.
          return fail("refused");
        },
        [&](std::string_view host) -> Result<os::Ipv4> {
          EXPECT_EQ(host, "t.test:8443");
          if (c.tunnel_works) return pump;
          return fail("expired");
        });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
    EXPECT_EQ(route ? route->text() : route.error().message, c.result);
  }
}

}  // namespace
}  // namespace zepa::client
