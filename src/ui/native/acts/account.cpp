/*
 * Carries out the sign-in, mail code, two-step, friend and device Acts by posting forms to the
 * cloud route. A step that needs typed input reads its fields first, returns early when a required
 * one is empty, and only then clears fields and posts. Replies come back through callbacks that
 * get an error text, empty on success, and report it as a notice or as the account error.
 * Callbacks ask for a change of view or a reset by storing to shared flags such as GO_MAIN, not by
 * borrowing the window record.
 */
#include <string>

#include "core/text.hpp"
#include "ui/native/acts/acts.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

constexpr std::string_view CLOUD = "/api/cloud";

// User names and e-mail addresses are matched by the server in this form.
std::string name_field(Field id) { return text::lower(text::trim(field_text(id))); }
// Trims but keeps the case, unlike name_field, so codes are sent with the letters as typed.
std::string trimmed_field(Field id) { return std::string(text::trim(field_text(id))); }

// Callers that leave out the callback get no say in the reply, so a failure is not reported from
// here.
void cloud_worker(const StatePtr& state, std::string body, AfterReply after = {}) {
  post_worker(state, std::string(CLOUD), std::move(body), std::move(after));
}

// Ends a request with exactly one notice: the explained error, or the translated text of done_key
// when the error is empty.
void problem_or(const std::string& error, std::string_view done_key) {
  if (!error.empty()) {
    note(explain_now(error), Kind::Problem);
  } else {
    note(t_now(done_key), Kind::Info);
  }
}

Then sign_in(const act::SignIn& a, const ActContext& c) {
  const std::string user = name_field(field::USER);
  // The password is taken exactly as typed, since spaces at its ends may belong to it.
  const std::string pass = field_text(field::PASSWORD);
  const std::string recovery = field_text(field::RECOVERY);
  const std::string email = name_field(field::EMAIL);
  // Only registering needs an e-mail address. This check comes before any clearing, so an
  // incomplete form keeps what was typed.
  if (user.empty() || pass.empty() || (a.register_account && email.empty())) return Then::Stop;
  // The text was copied above, so the field can be emptied at once; after a failed sign-in the
  // password has to be typed again.
  clear_field(field::PASSWORD);
  note(t_now("working"), Kind::Info);
  cloud_worker(c.state,
               form({verbatim("action", a.register_account ? "register" : "login"), encoded("user", user),
                     encoded("pass", pass), encoded("recovery", recovery), encoded("email", email)}),
               [](const std::string& error) {
                 // The "working" notice goes on success and failure alike, because errors appear
                 // as the account error instead.
                 clear_notice();
                 if (!error.empty()) return set_account_error(error);
                 const auto client = CLOUD_CLIENT();
                 // The server still waits for the code it mailed.
                 if (!(client && client->mail_pending())) GO_MAIN.store(true);
               });
  return Then::Refresh;
}

Then forgot_password(const ActContext& c) {
  // The address comes from the user name field, not the e-mail field, so a plain user name there
  // is turned down for lacking an '@'.
  const std::string email = name_field(field::USER);
  if (email.find('@') == std::string::npos) {
    set_account_error(t_now("forgotNeedEmail"));
    return Then::Stop;
  }
  note(t_now("working"), Kind::Info);
  cloud_worker(c.state, form({verbatim("action", "forgot"), encoded("email", email)}), [](const std::string& error) {
    clear_notice();
    // Called on success too, with an empty text, so an error left from an earlier try does not
    // stay.
    set_account_error(error);
  });
  return Then::Refresh;
}

Then mail_code(const ActContext& c) {
  const std::string code = trimmed_field(field::CODE);
  if (code.empty()) return Then::Stop;
  // The password goes along with the code but may be empty; only the code is required.
  const std::string pass = field_text(field::PASSWORD);
  clear_field(field::CODE);
  clear_field(field::PASSWORD);
  note(t_now("working"), Kind::Info);
  // Read now and captured by value, because the callback has no access to the state document and
  // the pending mail may be gone from it once the code is accepted.
  const bool set = s(member(member(c.data, "cloud"), "mail"), "kind") == "set";
  cloud_worker(c.state, form({verbatim("action", "mail_code"), encoded("code", code), encoded("pass", pass)}),
               [set](const std::string& error) {
                 clear_notice();
                 const auto client = CLOUD_CLIENT();
                 // Without a client there is nowhere to put the error and no sign-in to ask about,
                 // so the reply is dropped.
                 if (!client) return;
                 client->set_error(error);
                 // Confirming a new address keeps the account view; a sign-in's code leaves it.
                 if (error.empty() && !set && client->signed_in()) GO_MAIN.store(true);
               });
  return Then::Refresh;
}

Then change_email(const ActContext& c) {
  const std::string email = name_field(field::EMAIL);
  if (email.empty()) return Then::Stop;
  clear_field(field::EMAIL);
  cloud_worker(c.state, form({verbatim("action", "email_set"), encoded("email", email)}), set_account_error);
  return Then::Refresh;
}

// The password is required, while an empty code is sent as it is and left for the server to judge.
Then delete_account(const ActContext& c) {
  const std::string pass = field_text(field::PASSWORD);
  const std::string code = trimmed_field(field::DELETE_CODE);
  if (pass.empty()) return Then::Stop;
  note(t_now("working"), Kind::Info);
  cloud_worker(c.state, form({verbatim("action", "delete_account"), encoded("pass", pass), encoded("code", code)}),
               [](const std::string& error) {
                 // Stored only on success, so a refused deletion leaves the account state alone.
                 if (error.empty()) ACCOUNT_RESET.store(true);
                 problem_or(error, "deleted");
               });
  // The form above already holds copies of both texts, so clearing the fields here cannot change
  // the request.
  clear_field(field::PASSWORD);
  clear_field(field::DELETE_CODE);
  return Then::Refresh;
}

Then add_friend(const ActContext& c) {
  const std::string name = name_field(field::FRIEND);
  if (name.empty()) return Then::Refresh;
  clear_field(field::FRIEND);
  cloud_worker(c.state, form({verbatim("action", "friend_add"), encoded("user", name)}),
               [](const std::string& error) { problem_or(error, "requestSent"); });
  return Then::Refresh;
}

Then connect_device(const act::ConnectDevice& a, const ActContext& c) {
  note(t_now("connecting2"), Kind::Info);
  cloud_worker(c.state, form({verbatim("action", "connect"), encoded("user", a.user), encoded("device", a.device)}),
               [](const std::string& error) {
                 // Without an error the empty text takes the "connecting" notice away.
                 note(explain_now(error), error.empty() ? Kind::Info : Kind::Problem);
               });
  return Then::Refresh;
}

Then two_step(const act::TwoStep& a, const ActContext& c) {
  const std::string code = trimmed_field(field::CODE);
  const std::string& action = a.action;
  // "setup" and "cancel" work without a code; the other three stop here when it is empty, before
  // the field is cleared.
  if ((action == "off" || action == "login" || action == "confirm") && code.empty()) return Then::Stop;
  clear_field(field::CODE);
  std::string body;
  if (action == "setup") {
    body = form({verbatim("action", "totp_setup")});
  } else if (action == "confirm" || action == "off" || action == "login") {
    // The window's words differ from the server's: "login" is sent as "totp_code", "off" as
    // "totp_off".
    const std::string_view op = action == "confirm" ? "totp_confirm" : action == "off" ? "totp_off" : "totp_code";
    body = form({verbatim("action", std::string(op)), encoded("code", code)});
  } else {
    // Takes in every remaining word, not just "cancel", so a new action needs its own branch above
    // or it will cancel the setup.
    body = form({verbatim("action", "totp_cancel")});
  }
  // Kept as a bool so the callback does not hold a reference into the Act.
  const bool login = action == "login";
  cloud_worker(c.state, std::move(body), [login](const std::string& error) {
    set_account_error(error);
    if (login && error.empty()) GO_MAIN.store(true);
  });
  return Then::Refresh;
}

// For requests that need no field and no reply handling; the action must be a fixed word, as it
// goes into the form verbatim.
Then cloud_post(const ActContext& c, std::string_view action) {
  post(c.state, std::string(CLOUD), form({verbatim("action", std::string(action))}));
  return Then::Refresh;
}

}  // namespace

std::optional<Then> account_steps(const Act& act, const ActContext& c) {
  return std::visit(
      [&](const auto& a) -> std::optional<Then> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SignIn>) return sign_in(a, c);
        if constexpr (std::is_same_v<T, act::AccountForm>) {
          if (Borrow app = borrow()) app->register_account = a.register_form != 0;
          // Switching between signing in and registering drops the error of the form being left.
          set_account_error("");
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::ForgotPassword>) return forgot_password(c);
        if constexpr (std::is_same_v<T, act::MailCode>) return mail_code(c);
        if constexpr (std::is_same_v<T, act::MailResend>) {
          cloud_worker(c.state, form({verbatim("action", "mail_resend")}), set_account_error);
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::MailCancel>) return cloud_post(c, "mail_cancel");
        if constexpr (std::is_same_v<T, act::ChangeEmail>) return change_email(c);
        if constexpr (std::is_same_v<T, act::ToggleRecoveryField>) {
          if (Borrow app = borrow()) app->recovery = !app->recovery;
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::SignOut>) {
          cloud_worker(c.state, form({verbatim("action", "logout")}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::AccountPanel>) {
          // Both secrets are emptied on every panel change, so text typed for one panel is not
          // carried into another.
          clear_field(field::PASSWORD);
          clear_field(field::DELETE_CODE);
          if (Borrow app = borrow()) app->account_mode = a.mode;
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::DeleteAccount>) return delete_account(c);
        if constexpr (std::is_same_v<T, act::AddFriend>) return add_friend(c);
        if constexpr (std::is_same_v<T, act::FriendAction>) {
          // The action is sent verbatim and must already be the server's own word; the user name
          // is data and gets encoded.
          cloud_worker(c.state, form({verbatim("action", a.action), encoded("user", a.user)}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::ConnectDevice>) return connect_device(a, c);
        if constexpr (std::is_same_v<T, act::ApproveDevice>) {
          cloud_worker(c.state, form({verbatim("action", "approve"), encoded("id", a.id), verbatim("mode", a.mode)}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::TwoStep>) return two_step(a, c);
        if constexpr (std::is_same_v<T, act::CancelWaiting>) return cloud_post(c, "cancel_waiting");
        if constexpr (std::is_same_v<T, act::RecoverySeen>) return cloud_post(c, "recovery_seen");
        return std::nullopt;
      },
      act);
}

}  // namespace zepa::ui::native
