/*
 * Drives cloud_action with small form maps and checks what it leaves behind: the returned status,
 * the requests that reached the scripted server, and the lines in the FakeServices log. Replies
 * are queued before the call and used in order, so an extra or missing request changes which
 * answer the code sees. FakeServices starts without a client, so a test that wants the server must
 * first assign server.cloud to it. The connect tests also read SharedState, which keeps the name
 * of the machine being played.
 */
#include <gtest/gtest.h>

#include "support/scripted_cloud.hpp"
#include "ui/cloud/actions.hpp"
#include "ui/cloud/fake_services.hpp"

namespace zepa::ui {
namespace {

using cloud::Json;
using test::FakeServices;
using namespace std::chrono_literals;

const std::string ROOM(32, 'a');
const std::string SECRET(64, 'b');
// Must stay below ROOM and SECRET: namespace-scope strings in one source file are built in order
// of definition, and this one copies both. Their different letters and lengths, 32 and 64, make a
// swap of the two visible in the expected player line.
const std::string CONNECTED = R"({"ok":true,"relay":"127.0.0.1:47820","secret":")" + SECRET + R"(","room":")" + ROOM +
                              R"(","name":"Den PC"})";

// Success becomes the empty string, so one comparison covers both success and the exact error
// text. An error with an empty message would read as success here.
std::string result(const Status& status) { return status ? std::string() : status.error().message; }

TEST(CloudAction, WithoutAClientEveryActionIsNotSetUp) {
  FakeServices services;
  // Known, wrongly cased and empty verbs all get the same answer, so the client is checked before
  // the verb is looked at. With a client, LOGIN is an unknown action instead.
  for (const char* action : {"login", "connect", "LOGIN", ""}) {
    EXPECT_EQ(result(cloud_action(std::make_shared<SharedState>(), {{"action", action}}, services)), NOT_SET_UP);
  }
  EXPECT_TRUE(services.log().empty());
}

TEST(CloudAction, EachVerbSendsItsOpAndFieldsAndRefreshesWhereItShould) {
  struct Case {
    Form form;
    // An empty list still lets totp_confirm succeed and refresh, so requests beyond the queue
    // count as answered with success.
    std::vector<std::string> replies;
    // Ops in sending order; a trailing "state" is the refresh. Login ends with it, but a register
    // whose reply asks for email verification does not, and neither does the refused
    // friend_remove.
    std::vector<std::string> ops;
    Json sent;  // members of the first request, when any is expected
    std::string error;
  };
  // email_set and friend_remove pass this refusal's text on, while logout sends its op and still
  // reports success.
  const std::string failed = R"({"ok":false,"err":"no such user"})";
  const Case cases[] = {
      {{{"action", "login"}, {"user", "u"}, {"pass", "pw"}, {"recovery", "R"}, {"totp", "123"}},
       {R"({"ok":true,"token":"t"})"},
       {"login", "state"},
       {{"user", "u"}, {"pass", "pw"}, {"recovery", "R"}, {"totp", "123"}, {"email", ""}, {"email_code", ""}},
       ""},
      {{{"action", "register"}, {"user", "u"}, {"pass", "pw"}, {"email", "e@x.y"}, {"totp", "9"}},
       {R"({"ok":true,"verify_email":"e@x.y"})"},
       {"register"},
       {{"user", "u"}, {"pass", "pw"}, {"email", "e@x.y"}, {"recovery", ""}, {"totp", ""}},
       ""},
      {{{"action", "logout"}}, {failed}, {"logout"}, Json::object(), ""},
      {{{"action", "forgot"}, {"email", "a@b.c"}}, {}, {"reset_password"}, {{"email", "a@b.c"}}, ""},
      {{{"action", "email_set"}, {"email", "a@b.c"}}, {failed}, {"email_set"}, {{"email", "a@b.c"}}, "no such user"},
      {{{"action", "totp_setup"}}, {}, {"totp_setup"}, Json::object(), ""},
      {{{"action", "totp_confirm"}, {"code", "123456"}}, {}, {"totp_confirm", "state"}, {{"code", "123456"}}, ""},
      {{{"action", "totp_off"}, {"code", "654321"}}, {}, {"totp_off", "state"}, {{"code", "654321"}}, ""},
      {{{"action", "delete_account"}, {"pass", "pw"}, {"code", "9"}}, {}, {"delete_account"}, {{"pass", "pw"}, {"code", "9"}}, ""},
      {{{"action", "approve"}, {"id", "a1"}, {"mode", "once"}}, {}, {"approve", "state"}, {{"approval", "a1"}, {"mode", "once"}}, ""},
      {{{"action", "friend_add"}, {"user", "bob"}}, {}, {"friend_add", "state"}, {{"user", "bob"}}, ""},
      {{{"action", "friend_accept"}, {"user", "bob"}}, {}, {"friend_accept", "state"}, {{"user", "bob"}}, ""},
      {{{"action", "friend_remove"}, {"user", "bob"}}, {failed}, {"friend_remove"}, {{"user", "bob"}}, "no such user"},
      {{{"action", "forget_device"}, {"device", "77"}}, {}, {"forget_device", "state"}, {{"device", "77"}}, ""},
      {{{"action", "totp_code"}, {"code", "1"}}, {}, {}, nullptr, "sign in first"},
      {{{"action", "mail_code"}, {"code", "1"}, {"pass", "pw"}}, {}, {}, nullptr, "ask for a new email code"},
      {{{"action", "mail_cancel"}}, {}, {}, nullptr, ""},
      {{{"action", "totp_cancel"}}, {}, {}, nullptr, ""},
      {{{"action", "cancel_waiting"}}, {}, {}, nullptr, ""},
      {{{"action", "recovery_seen"}}, {}, {}, nullptr, ""},
      {{{"action", "LOGIN"}}, {}, {}, nullptr, "unknown action"},
      {{{"user", "u"}}, {}, {}, nullptr, "unknown action"},
  };
  for (const Case& c : cases) {
    // The count comes first because the last row has no action, and at() would throw on it.
    SCOPED_TRACE(c.form.count("action") ? c.form.at("action") : "no action");
    // The namespace is spelled out because inside zepa::ui a plain test:: finds zepa::ui::test,
    // the home of FakeServices.
    zepa::test::ScriptedCloud server(c.replies);
    FakeServices services;
    services.client = server.cloud;
    EXPECT_EQ(result(cloud_action(std::make_shared<SharedState>(), c.form, services)), c.error);
    EXPECT_EQ(server.ops(), c.ops);
    // Rows that send nothing carry nullptr and must skip this block, since front() on an empty
    // request list is undefined. An empty object still enters it, but then has no members to
    // compare.
    if (c.sent.is_object()) {
      const Json first = Json::parse(server.requests().front());
      // A missing member reads as null, which differs from "", so login must really send an empty
      // email. Members not listed here go unchecked. The register row passes totp "9" and expects
      // "", so that field is not forwarded.
      for (const auto& [key, value] : c.sent.items()) EXPECT_EQ(first.value(key, Json()), value) << key;
    }
  }
}

TEST(CloudAction, DeviceSendsNameAndHostButNeverTheId) {
  zepa::test::ScriptedCloud server;
  // friends_can_join=1 is what turns into "host":true in the request below.
  server.settings("name=Den\nfriends_can_join=1\n");
  FakeServices services;
  services.client = server.cloud;
  ASSERT_TRUE(cloud_action(std::make_shared<SharedState>(), {{"action", "device"}}, services));
  ASSERT_EQ(server.ops(), (std::vector<std::string>{"device", "state"}));
  auto sent = Json::parse(server.requests().front());
  // The id is dropped so that the rest can be compared as exact text; one more member would then
  // fail. The dump is stable because the JSON object keeps its keys sorted.
  sent.erase("id");
  EXPECT_EQ(sent.dump(), R"({"host":true,"name":"Den","op":"device"})");
}

TEST(CloudConnect, TrustedOnlyForOwnDevicesAndTheTargetIsTheReplysName) {
  // Expected log line: the relay address from the reply, then the secret after #c= and the room
  // after &r=. A "--trusted" at the end is added only for the user's own devices.
  const std::string player = "0.0 player play zepa://127.0.0.1:47820/#c=" + SECRET + "&r=" + ROOM +
                             " --no-prompt --use-settings";
  struct Case {
    const char* user;
    const char* sent_user;
    bool trusted;
  };
  // An empty user is sent as "me", the signed-in name from the view, and is trusted just like an
  // explicit "me". "bob" is sent unchanged and gets no trust.
  for (const Case& c : {Case{"", "me", true}, Case{"bob", "bob", false}, Case{"me", "me", true}}) {
    SCOPED_TRACE(c.user);
    zepa::test::ScriptedCloud server({CONNECTED});
    server.cloud->view_.set(Json{{"user", "me"}});
    FakeServices services;
    services.client = server.cloud;
    const auto state = std::make_shared<SharedState>();
    EXPECT_TRUE(cloud_action(state, {{"action", "connect"}, {"user", c.user}, {"device", "d1"}}, services));
    auto sent = server.last();
    sent.erase("id");
    // The whole request is compared, so game must be present as "" even though the form has none.
    EXPECT_EQ(sent, (Json{{"op", "connect"}, {"user", c.sent_user}, {"device", "d1"}, {"game", ""}}));
    EXPECT_EQ(services.log(), std::vector<std::string>{player + (c.trusted ? " --trusted" : "")});
    EXPECT_EQ(state->state.play.target, "Den PC");
  }
}

TEST(CloudConnect, UnusableReplyLeavesThePlayerAndAFailedStartStillNamesTheTarget) {
  // The first reply has no room and is therefore unusable; the second is complete.
  zepa::test::ScriptedCloud server({R"({"ok":true,"relay":"127.0.0.1:47820","secret":")" + SECRET + R"("})", CONNECTED});
  FakeServices services;
  services.client = server.cloud;
  // Set from the outset, yet the first call never gets as far as starting a player, so it reports
  // UNEXPECTED rather than this text.
  services.player_start = fail("cannot start: gone");
  const auto state = std::make_shared<SharedState>();
  state->state.play.target = "old";
  EXPECT_EQ(result(cloud_action(state, {{"action", "connect"}, {"device", "d1"}}, services)), UNEXPECTED);
  EXPECT_TRUE(services.log().empty());
  EXPECT_EQ(state->state.play.target, "old");

  EXPECT_EQ(result(cloud_action(state, {{"action", "connect"}, {"device", "d1"}}, services)), "cannot start: gone");
  // The fake logs the player line before it returns the failure, so the failed start still counts
  // as one entry.
  EXPECT_EQ(services.log().size(), 1u);
  EXPECT_EQ(state->state.play.target, "Den PC");
}

TEST(CloudConnect, FailedRequestForAGameShowsANoticeInTheSettingsLanguage) {
  const std::string refused = R"({"ok":false,"err":"the PC is offline"})";
  struct Case {
    const char* settings;
    const char* game;
    std::vector<std::string> log;
  };
  // Empty settings give the Arabic text and lang=en the English one. Without a game there is no
  // notice at all.
  const Case cases[] = {
      {"", "steam:570", {"0.0 notice ZEPA: ما قدرنا نشغّل اللعبة: the PC is offline"}},
      {"lang=en\n", "steam:570", {"0.0 notice ZEPA: Could not start the game: the PC is offline"}},
      {"lang=en\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    zepa::test::ScriptedCloud server({refused});
    server.settings(c.settings);
    FakeServices services;
    services.client = server.cloud;
    const Status done = cloud_action(std::make_shared<SharedState>(),
                                     {{"action", "connect"}, {"device", "d1"}, {"game", c.game}}, services);
    // The error is returned in all three rows, so the notice comes in addition to the status and
    // does not replace it.
    EXPECT_EQ(result(done), "the PC is offline");
    EXPECT_EQ(services.log(), c.log);
  }
}

}  // namespace
}  // namespace zepa::ui
