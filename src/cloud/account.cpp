/*
 * Runs the account flows as requests to the server and records where each one stands in the shared
 * items. A sign-in that needs another step leaves its user and password in `waiting_` or `mail_`;
 * `submit_code`, `mail_code` and `mail_resend` copy them from there and go through `sign_in`
 * again. An ok status therefore means the server accepted the request, not that a session exists.
 */
#include "cloud/cloud.hpp"

#include "core/text.hpp"

namespace zepa::cloud {
namespace {

constexpr std::size_t MIN_PASSWORD = 8, MAX_PASSWORD = 128;

// Code points, not bytes or UTF-16 units: the server counts characters the same way.
std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "pässword" is 9 bytes but
  // 8 characters, just long enough.
  for (const unsigned char byte : text::utf8_lenient(utf8)) count += (byte & 0xC0) != 0x80;
  return count;
}

std::string folded(const std::string& email) { return text::lower(text::trim(email)); }

}  // namespace

Status Cloud::sign_in(const SignIn& form) {
  set_error(std::string());
  // Both operations send the same members; those the form leaves out go as empty texts.
  auto reply = request(form.sign_up ? "register" : "login",
                       Json{{"user", form.user},
                            {"pass", form.password},
                            {"recovery", form.recovery},
                            {"totp", form.totp},
                            {"email", form.email},
                            {"email_code", form.email_code},
                            {"device", device()}});
  if (!reply) return fail(reply.error().message);
  const auto verify = reply->find("verify_email");
  if (verify != reply->end() && verify->is_string()) {
    // The account exists only once the code comes back, so any token beside it means nothing.
    mail_.set(MailWait{"register", verify->get<std::string>(), form.user, form.password});
    return ok();
  }
  // A reply that asks for no e-mail code closes whatever e-mail step was open, of any kind.
  mail_.set(std::nullopt);
  // Keeps "missing or not a boolean" apart from false, so each use picks its own default: false
  // for `totp`, true for `remember`.
  const auto flag = [&](const char* key) -> std::optional<bool> {
    const auto found = reply->find(key);
    if (found == reply->end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  const bool pending = reply->contains("pending") && (*reply)["pending"].is_string();
  std::optional<Waiting> wait;
  // Tested before `pending` alone, because both can apply: `need_totp` with a `pending` text waits
  // for code and approval, while `pending` without `totp` waits for approval only.
  if (flag("need_totp") == true) {
    wait = Waiting{form.user, form.password, true, pending};
  } else if (pending) {
    wait = Waiting{form.user, form.password, flag("totp").value_or(false), true};
  }
  if (wait) {
    waiting_.set(std::move(wait));
    set_status("awaiting");
    return ok();
  }
  waiting_.set(std::nullopt);
  // Becomes empty when the reply has no recovery text, which also clears an older one.
  recovery_.set(text_member(*reply, "recovery"));
  signed_in_with(text_member(*reply, "token"), flag("remember").value_or(true));
  return ok();
}

Status Cloud::submit_code(const std::string& code) {
  // Works on a copy and leaves the item in place, so after a refused code the user can try again
  // without retyping the password.
  const auto wait = waiting_.get();
  if (!wait) return fail("sign in first");
  SignIn form;
  form.user = wait->user;
  form.password = wait->password;
  form.totp = code;
  return sign_in(form);
}

void Cloud::cancel_waiting() {
  waiting_.set(std::nullopt);
  set_status("signed-out");
}

void Cloud::sign_out() {
  // Takes the token out in one locked step, so of two simultaneous sign-outs only one gets it from
  // the item. The stored token is the fallback, and an empty text is sent when there is neither.
  auto token = token_.with([](std::optional<std::string>& held) { return std::exchange(held, std::nullopt); });
  if (!token) token = load_token();
  (void)request("logout", Json{{"token", token.value_or(std::string())}});
  forget_sign_in();
}

Status Cloud::forgot(const std::string& email) {
  set_error(std::string());
  auto reply = request("reset_password", Json{{"email", email}});
  if (!reply) return fail(reply.error().message);
  forgot_known(email);
  return ok();
}

// Opens the reset step without sending a request, replacing any step already open.
void Cloud::forgot_known(const std::string& email) { mail_.set(MailWait{"reset", folded(email), {}, {}}); }

Status Cloud::email_set(const std::string& email) {
  set_error(std::string());
  auto reply = request("email_set", Json{{"email", email}});
  if (!reply) return fail(reply.error().message);
  const auto verify = reply->find("verify_email");
  // Prefers the address as the server returned it, since `mail_code` and `mail_resend` send this
  // stored one back.
  mail_.set(MailWait{"set", verify != reply->end() && verify->is_string() ? verify->get<std::string>() : email, {}, {}});
  return ok();
}

void Cloud::email_known(const std::string& email) { mail_.set(MailWait{"set", folded(email), {}, {}}); }

Status Cloud::mail_code(const std::string& code, const std::string& password) {
  set_error(std::string());
  const auto step = mail_.get();
  if (!step) return fail("ask for a new email code");
  if (step->kind == "register") {
    SignIn form;
    form.sign_up = true;
    form.user = step->user;
    form.password = step->password;
    form.email = step->email;
    form.email_code = code;
    // The step is not cleared here: `sign_in` does that when the code is accepted, and a failed
    // request leaves it open.
    return sign_in(form);
  }
  if (step->kind == "reset") {
    const std::size_t size = characters(password);
    // Checked before the request, so a bad length costs no round trip and keeps the step open: 7
    // and 129 characters fail, 8 and 128 pass.
    if (size < MIN_PASSWORD || size > MAX_PASSWORD) return fail("bad password");
    auto reply = request("reset_password", Json{{"email", step->email}, {"code", code}, {"pass", password}});
    if (!reply) return fail(reply.error().message);
    // The password is already changed at this point, so the step closes even if the sign-in below
    // fails.
    mail_.set(std::nullopt);
    SignIn form;
    // A reset step knows just the e-mail address; the user name has to come from the reply.
    form.user = text_member(*reply, "user");
    form.password = password;
    return sign_in(form);
  }
  // What remains is the "set" kind.
  auto reply = request("email_set", Json{{"email", step->email}, {"code", code}});
  if (!reply) return fail(reply.error().message);
  mail_.set(std::nullopt);
  refresh();
  return ok();
}

Status Cloud::mail_resend() {
  const auto step = mail_.get();
  if (!step) return ok();
  if (step->kind == "reset") return forgot(step->email);
  if (step->kind == "register") {
    // Repeats the registration with the kept details but no code; a reply with `verify_email` then
    // opens the step anew.
    SignIn form;
    form.sign_up = true;
    form.user = step->user;
    form.password = step->password;
    form.email = step->email;
    return sign_in(form);
  }
  return email_set(step->email);
}

void Cloud::mail_cancel() {
  mail_.set(std::nullopt);
  set_error(std::string());
}

Status Cloud::totp_setup() {
  auto reply = request("totp_setup");
  if (!reply) return fail(reply.error().message);
  // A missing member becomes null, so the stored document has both keys in every case.
  const auto member = [&](const char* key) { return reply->contains(key) ? (*reply)[key] : Json(); };
  totp_setup_.set(Json{{"secret", member("secret")}, {"uri", member("uri")}});
  return ok();
}

Status Cloud::totp_confirm(const std::string& code) {
  auto reply = request("totp_confirm", Json{{"code", code}});
  if (!reply) return fail(reply.error().message);
  // Reached only after the code was accepted; a wrong one leaves the secret in place for another
  // try.
  totp_setup_.set(Json());
  refresh();
  return ok();
}

Status Cloud::totp_off(const std::string& code) {
  auto reply = request("totp_off", Json{{"code", code}});
  if (!reply) return fail(reply.error().message);
  refresh();
  return ok();
}

Status Cloud::delete_account(const std::string& password, const std::string& code) {
  auto reply = request("delete_account", Json{{"pass", password}, {"code", code}});
  if (!reply) return fail(reply.error().message);
  // The local session is dropped only once the server has agreed, so a wrong password does not
  // sign the user out.
  forget_sign_in();
  return ok();
}

Status Cloud::approve(const std::string& approval, const std::string& mode) {
  auto reply = request("approve", Json{{"approval", approval}, {"mode", mode}});
  if (!reply) return fail(reply.error().message);
  refresh();
  return ok();
}

}  // namespace zepa::cloud
