/*
 * Tests how the account commands prepare a play command: split_start takes the game out of the
 * options, and play_arguments builds the link, an optional --trusted and the remaining options
 * from a server reply.
 */
#include "cloud/command.hpp"

#include <gtest/gtest.h>

namespace zepa::cloud {
namespace {

using Texts = std::vector<std::string>;

TEST(AccountConnect, OnlyTheFirstStartAndItsGameLeaveTheOptions) {
  struct Case {
    Texts after_device;
    std::string game;
    Texts options;
  };
  // The text after the first --start is taken as the game even if it looks like an option, so
  // "--fps" becomes the game and "30" stays. A second --start is left in the options, and a last
  // one without a value just disappears.
  const Case cases[] = {
      {{}, "", {}},
      {{"--fps", "30"}, "", {"--fps", "30"}},
      {{"--start", "steam:70", "--fps", "30"}, "steam:70", {"--fps", "30"}},
      {{"--fps", "30", "--start", "a", "--start", "b"}, "a", {"--fps", "30", "--start", "b"}},
      {{"--mbps", "9", "--start"}, "", {"--mbps", "9"}},
      {{"--start", "--fps", "30"}, "--fps", {"30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.after_device));
    const auto split = split_start(c.after_device);
    EXPECT_EQ(split.game, c.game);
    EXPECT_EQ(split.options, c.options);
  }
}

TEST(AccountConnect, TrustedFollowsTheLinkForOwnDevicesOnly) {
  const Json reply{{"relay", "r.example:47820"}, {"secret", "5a"}, {"room", "0f"}, {"name", "PC"}};
  const std::string link = "zepa://r.example:47820/#c=5a&r=0f";
  const Texts options{"--fps", "30"};
  struct Case {
    Json own;
    std::string user;
    Json view;
    bool trusted;
  };
  // Only a JSON true in "own" counts, not the text "true". Otherwise the user is compared with the
  // view's user.
  const Case cases[] = {
      {true, "bob", Json(), true},         {false, "bob", Json(), false},
      {"true", "bob", Json(), false},      {nullptr, "alice", Json{{"user", "alice"}}, true},
      {false, "bob", Json{{"user", "alice"}}, false}, {false, "", Json(), true},  // no view: both empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own.dump() + " " + c.user + " " + c.view.dump());
    Json answer = reply;
    // A null case leaves the field out of the reply altogether.
    if (!c.own.is_null()) answer["own"] = c.own;
    const Texts expected = c.trusted ? Texts{link, "--trusted", "--fps", "30"} : Texts{link, "--fps", "30"};
    EXPECT_EQ(play_arguments(answer, c.user, c.view, options), expected);
  }
  // Missing fields become empty parts of the link.
  EXPECT_EQ(play_arguments(Json::object(), "u", Json(), {}), Texts{"zepa:///#c=&r="});
}

}  // namespace
}  // namespace zepa::cloud
