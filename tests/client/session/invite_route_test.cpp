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

}  // namespace
}  // namespace zepa::client
