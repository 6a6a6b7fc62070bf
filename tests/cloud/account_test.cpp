/*
 * Drives the account calls of a Cloud against a scripted server: a test lists the replies in
 * order, makes the calls, then reads the recorded requests, the JSON document and the stored
 * items. Sign-in can stop at a waiting step (a code, an approval) or a mail step; the Cloud keeps
 * what that step needs, and a later call repeats the request with the missing part added. When the
 * listed replies run out, calls still succeed. A finished sign-in sends one more request by
 * itself, which matters for the indexes used here.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

#include "cloud/cloud.hpp"
#include "os/tcp.hpp"
#include "support/scripted_cloud.hpp"

namespace zepa::cloud {
namespace {

using std::chrono::milliseconds;
constexpr const char* PASSWORD = "hunter2-Pass";

using Scripted = test::ScriptedCloud;

Cloud::SignIn login(const char* totp = "") { return Cloud::SignIn{false, "u", PASSWORD, "", totp, "", ""}; }

TEST(CloudAccount, LoginSendsEveryTextAndTheDevice) {
  Scripted server;
  ASSERT_TRUE(server.cloud->sign_in(login("123456")));
  ASSERT_EQ(server.ops().front(), "login");
  auto sent = Json::parse(server.requests().front());
  EXPECT_EQ(sent["device"]["name"], "PC");
  // Taken out so that the rest can be compared as one exact text, which also shows that empty
  // fields are sent.
  sent.erase("device");
  EXPECT_EQ(sent.dump(),
            std::string(R"({"email":"","email_code":"","id":1,"op":"login","pass":")") + PASSWORD +
                R"(","recovery":"","totp":"123456","user":"u"})");
}

TEST(CloudAccount, ReplyDecidesWaitingTokenAndMailStep) {
  struct Case {
    const char* reply;
    const char* status;
    const char* waiting;  // as the document shows it
    const char* file;     // the stored token, "" for none
    const char* memory;   // the in-memory token, "" for none
  };
  // Values of the wrong type are ignored: need_totp as "true" and pending as 7 do not stop the
  // sign-in, and the token is taken. A token goes to the file unless remember is exactly false,
  // which keeps it in memory. verify_email comes before both: its row has a token and need_totp,
  // yet no token is kept and no code is awaited.
  const Case cases[] = {
      {R"({"ok":true,"need_totp":true})", "awaiting", R"({"approval":false,"code":true})", "", ""},
      {R"({"ok":true,"need_totp":true,"pending":"p"})", "awaiting", R"({"approval":true,"code":true})", "", ""},
      {R"({"ok":true,"pending":"p","totp":true})", "awaiting", R"({"approval":true,"code":true})", "", ""},
      {R"({"ok":true,"pending":"p","totp":"yes"})", "awaiting", R"({"approval":true,"code":false})", "", ""},
      {R"({"ok":true,"pending":"p"})", "awaiting", R"({"approval":true,"code":false})", "", ""},
      {R"({"ok":true,"need_totp":false,"token":"t1"})", "on", "null", "t1", ""},
      {R"({"ok":true,"need_totp":"true","pending":7,"token":"t1"})", "on", "null", "t1", ""},
      {R"({"ok":true,"token":"t1","remember":false})", "on", "null", "", "t1"},
      {R"({"ok":true,"token":"t1","remember":"no"})", "on", "null", "t1", ""},
      {R"({"ok":true,"verify_email":"v@x.y","token":"t1","need_totp":true})", "connecting", "null", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Scripted server({c.reply});
    ASSERT_TRUE(server.cloud->sign_in(login()));
    const auto document = Json::parse(server.cloud->json());
    EXPECT_EQ(document["status"], c.status);
    EXPECT_EQ(document["waiting"].dump(), c.waiting);
    // Earlier rows stored t1, so a row that expects no file also shows that their token does not
    // carry over.
    EXPECT_EQ(load_token().value_or(""), c.file);
    EXPECT_EQ(server.cloud->token_.get().value_or(""), c.memory);
    const bool verify = std::string(c.reply).find("verify_email") != std::string::npos;
    EXPECT_EQ(document["mail"].dump(), verify ? R"({"email":"v@x.y","kind":"register"})" : "null");
    // The waiting step holds the password for its repeat, but the document must not show it.
    EXPECT_EQ(server.cloud->json().find(PASSWORD), std::string::npos);
    // Signed in: the view is asked for at once.
    EXPECT_EQ(server.ops().size(), std::string(c.status) == "on" ? 2u : 1u);
  }
}

// Without a waiting sign-in the code is refused locally and nothing is sent. With one, the same
// login goes out again, password included, with the code filled in, and success clears the waiting
// step.
TEST(CloudAccount, CodeRepeatsTheWaitingSignInOnlyWhenThereIsOne) {
  Scripted server({R"({"ok":true,"need_totp":true})", R"({"ok":true,"token":"t","recovery":"R-9"})"});
  auto first = server.cloud->submit_code("1");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "sign in first");
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(server.cloud->sign_in(login()));
  ASSERT_TRUE(server.cloud->submit_code("654321"));
  const auto again = Json::parse(server.requests()[1]);
  EXPECT_EQ(again["op"], "login");
  EXPECT_EQ(again["pass"], PASSWORD);
  EXPECT_EQ(again["totp"], "654321");
  EXPECT_EQ(server.cloud->status(), "on");
  EXPECT_EQ(server.cloud->recovery_.get(), "R-9");
  EXPECT_EQ(server.cloud->waiting_.get(), std::nullopt);
}

TEST(CloudAccount, ResetPasswordIsCountedInCharactersBeforeAnyRequest) {
  const std::string two_byte = "\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8";  // 8 letters
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units, one character
  struct Case {
    std::string password;
    bool sent;
  };
  // The limit is 8 to 128 characters, not bytes or UTF-16 units: 14 bytes of two-byte letters are
  // 7 characters, and four emoji plus abc are also 7, though 11 UTF-16 units and 19 bytes. Both
  // are refused.
  const Case cases[] = {{"1234567", false}, {"12345678", true}, {std::string(128, 'a'), true},
                        {std::string(129, 'a'), false}, {two_byte, true}, {two_byte.substr(0, 14), false},
                        {emoji + emoji + emoji + emoji + "abc", false}, {emoji + "abcdefg", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    Scripted server;
    // Opens the reset step without a request, so the first recorded one is the reset itself; the
    // address is trimmed and lowercased.
    server.cloud->forgot_known("  A@B.c ");
    const auto done = server.cloud->mail_code("42", c.password);
    EXPECT_EQ(static_cast<bool>(done), c.sent);
    if (!c.sent) {
      EXPECT_EQ(done.error().message, "bad password");
      EXPECT_TRUE(server.requests().empty());
      // The refusal leaves the step open for another password.
      EXPECT_TRUE(server.cloud->mail_pending());
      continue;
    }
    const auto reset = Json::parse(server.requests().front());
    EXPECT_EQ(reset["op"], "reset_password");
    EXPECT_EQ(reset["email"], "a@b.c");
    EXPECT_EQ(reset["code"], "42");
    EXPECT_FALSE(server.cloud->mail_pending());
  }
}

TEST(CloudAccount, ResetSignsInAsTheUserTheServerNames) {
  Scripted server({R"({"ok":true})", R"({"ok":true,"user":"bob"})", R"({"ok":true,"token":"t"})"});
  ASSERT_TRUE(server.cloud->forgot(" Bob@Example.COM "));
  // The request carries the address as typed, while the step keeps it trimmed and lowercased.
  EXPECT_EQ(server.last()["email"], " Bob@Example.COM ");
  EXPECT_EQ(Json::parse(server.cloud->json())["mail"].dump(), R"({"email":"bob@example.com","kind":"reset"})");
  ASSERT_TRUE(server.cloud->mail_code("77", "new-password"));
  const auto requests = server.requests();
  // Index 2 follows the forgot and reset requests. The caller gave only an address, so the user
  // name must come from the reset reply.
  const auto relogin = Json::parse(requests[2]);
  EXPECT_EQ(relogin["op"], "login");
  EXPECT_EQ(relogin["user"], "bob");
  EXPECT_EQ(relogin["pass"], "new-password");
  EXPECT_EQ(server.cloud->status(), "on");
}

TEST(CloudAccount, FailedCompletionKeepsTheStepAndErrorsAreNotStored) {
  Scripted server({R"({"ok":true,"verify_email":"new@x.y"})", R"({"ok":false,"err":"wrong code"})"});
  server.cloud->set_error("old");
  auto none = server.cloud->mail_code("1", "");
  // There is no step to complete, so the call fails by itself; it also clears the older error and
  // returns its own instead of storing it.
  EXPECT_EQ(none.error().message, "ask for a new email code");
  EXPECT_EQ(Json::parse(server.cloud->json())["error"], "");
  // With no step, resending succeeds and does nothing.
  EXPECT_TRUE(server.cloud->mail_resend());
  EXPECT_TRUE(server.requests().empty());

  ASSERT_TRUE(server.cloud->email_set("New@X.y"));
  EXPECT_EQ(Json::parse(server.cloud->json())["mail"]["email"], "new@x.y");
  auto wrong = server.cloud->mail_code("1", "");
  EXPECT_EQ(wrong.error().message, "wrong code");
  EXPECT_EQ(Json::parse(server.cloud->json())["error"], "");
  ASSERT_TRUE(server.cloud->mail_code("2", ""));
  EXPECT_FALSE(server.cloud->mail_pending());
  // The start, the wrong code and the right code each send email_set; success then asks for the
  // state.
  EXPECT_EQ(server.ops(), (std::vector<std::string>{"email_set", "email_set", "email_set", "state"}));
  EXPECT_EQ(server.requests()[2].find(R"("code":"2","email":"new@x.y")") != std::string::npos, true);

  // Without "verify_email" the address is kept as typed; a known step folds it.
  ASSERT_TRUE(server.cloud->email_set(" Typed@X "));
  EXPECT_EQ(server.cloud->mail_.get()->email, " Typed@X ");
  server.cloud->email_known(" Typed@X ");
  EXPECT_EQ(server.cloud->mail_.get()->email, "typed@x");
  server.cloud->set_error("shown");
  server.cloud->mail_cancel();
  EXPECT_FALSE(server.cloud->mail_pending());
  EXPECT_EQ(server.cloud->error_.get(), "");
}

TEST(CloudAccount, ResendRepeatsTheStepsRequest) {
  Scripted server({R"({"ok":true,"verify_email":"a@b.c"})", R"({"ok":true,"verify_email":"a@b.c"})",
                   R"({"ok":true,"token":"t"})"});
  Cloud::SignIn form = login();
  form.sign_up = true;
  form.email = "A@b.c";
  ASSERT_TRUE(server.cloud->sign_in(form));
  ASSERT_TRUE(server.cloud->mail_resend());
  auto resent = Json::parse(server.requests()[1]);
  EXPECT_EQ(resent["op"], "register");
  EXPECT_EQ(resent["email"], "a@b.c");
  EXPECT_EQ(resent["email_code"], "");
  EXPECT_EQ(resent["pass"], PASSWORD);
  // The password argument is not used for a registration; the one from the form is sent.
  ASSERT_TRUE(server.cloud->mail_code("123", "ignored"));
  auto completed = Json::parse(server.requests()[2]);
  EXPECT_EQ(completed["email_code"], "123");
  EXPECT_EQ(completed["pass"], PASSWORD);
  EXPECT_EQ(server.cloud->status(), "on");
  EXPECT_FALSE(server.cloud->mail_pending());
}

TEST(CloudAccount, SignOutLogsOutTheHeldTokenAndLeavesTheOtherItems) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    // The refused logout must not stop the local sign-out.
    Scripted server({R"({"ok":false,"err":"unknown token"})"});
    save_token("stored");
    if (held) server.cloud->token_.set("memory");
    server.cloud->waiting_.set(Waiting{"u", PASSWORD, true, false});
    server.cloud->recovery_.set("R");
    server.cloud->set_error("e");
    server.cloud->totp_setup_.set(Json{{"secret", "S"}});
    server.cloud->forgot_known("a@b.c");
    server.cloud->view_.set(Json{{"user", "u"}});
    server.cloud->sign_out();
    // The token in memory goes before the stored one, and both are removed.
    EXPECT_EQ(server.last()["token"], held ? "memory" : "stored");
    EXPECT_EQ(load_token(), std::nullopt);
    EXPECT_EQ(server.cloud->token_.get(), std::nullopt);
    // Of the document items set above, only the mail step and the view are emptied; the error,
    // recovery code, waiting step and authenticator setup stay.
    EXPECT_EQ(server.cloud->json(),
              R"({"error":"e","mail":null,"recovery":"R","status":"signed-out","totp_setup":{"secret":"S"},)"
              R"("view":null,"waiting":{"approval":false,"code":true}})");
  }
}

TEST(CloudAccount, AuthenticatorDeleteAndApprove) {
  // The replies also cover requests that follow by themselves: setup is 1, the codes 2 and 3, a
  // follow-up 4, approve 5, a follow-up 6 and the deletion 7, hence the ids 5 and 7 below.
  Scripted server({R"({"ok":true,"uri":"otpauth://x"})", R"({"ok":false,"err":"bad code"})", R"({"ok":true})",
                   R"({"ok":true,"user":"u"})", R"({"ok":true})", R"({"ok":true,"user":"u"})",
                   R"({"ok":true})"});
  ASSERT_TRUE(server.cloud->totp_setup());
  EXPECT_EQ(server.cloud->totp_setup_.get().dump(), R"({"secret":null,"uri":"otpauth://x"})");
  EXPECT_EQ(server.cloud->totp_confirm("1").error().message, "bad code");
  // A wrong code keeps the setup, so the user can try again without starting over.
  EXPECT_FALSE(server.cloud->totp_setup_.get().is_null());
  ASSERT_TRUE(server.cloud->totp_confirm("2"));
  EXPECT_TRUE(server.cloud->totp_setup_.get().is_null());
  ASSERT_TRUE(server.cloud->approve("ap-1", "trust"));
  EXPECT_EQ(Json::parse(server.requests()[4]).dump(), R"({"approval":"ap-1","id":5,"mode":"trust","op":"approve"})");
  // A stored token and the status on give the deletion something to undo.
  save_token("t");
  server.cloud->set_status("on");
  ASSERT_TRUE(server.cloud->delete_account(PASSWORD, "9"));
  EXPECT_EQ(server.last().dump(),
            std::string(R"({"code":"9","id":7,"op":"delete_account","pass":")") + PASSWORD + R"("})");
  EXPECT_EQ(server.cloud->status(), "signed-out");
  EXPECT_EQ(load_token(), std::nullopt);
  server.cloud->waiting_.set(Waiting{"u", PASSWORD, false, true});
  server.cloud->cancel_waiting();
  EXPECT_EQ(server.cloud->waiting_.get(), std::nullopt);
}

}  // namespace
}  // namespace zepa::cloud
