/*
 * Draws the account view anew on each call from the `cloud` member of the state document.
 * account_screen paints the card and heading, then `status` picks one page: a connection notice,
 * the approval wait, the signed-in page, the e-mail code box or the sign-in form. The pages work
 * downwards with a running y, adding the measured height of translated paragraphs so that longer
 * text pushes the rest down. Buttons only carry an act to be carried out elsewhere.
 */
#include "ui/native/account/account.hpp"

#include <algorithm>

#include "ui/native/account/parts.hpp"
#include "ui/native/explain.hpp"

namespace zepa::ui::native {
namespace account {

Column column(const App& app) {
  // A window 1000 wide gives 460 at x 270; one 400 wide gives 352 at x 24, so at least 24 stays
  // free on either side.
  const float w = std::min(app.width - 48, 460.0f);
  return {(app.width - w) / 2, w};
}

void label(App& app, std::string_view text, float x, float y, float w) {
  app.text(text, {x, y, w, 18}, 12, 600, app.palette.muted);
}

std::optional<float> error_paragraph(App& app, const Json& cloud, R r, float size) {
  const std::string error = s(cloud, "error");
  if (error.empty()) return std::nullopt;
  // The height goes back to the caller, which moves its y only when a paragraph was drawn, so a
  // page without an error shows no gap.
  return app.para(explain(app, error), r, size, app.palette.danger);
}

const Json* present(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // A member set to null counts as missing. The pointer leads into `value` and holds only as long
  // as that document does.
  return found == value.end() || found->is_null() ? nullptr : &*found;
}

void privacy_note(App& app, R r) { app.para("\xF0\x9F\x9B\xA1  " + app.t("privacyNote"), r, 12, app.palette.muted); }

namespace {

// Waiting for another device's approval, for an authenticator code, or both.
void awaiting(App& app, const Json& cloud, Column c) {
  const Json* waiting = present(cloud, "waiting");
  const Json none;
  const Json& flags = waiting ? *waiting : none;
  float y = 142;
  const auto code_row = [&](std::string_view prompt) {
    y += app.para(app.t(prompt), {c.x, y, c.w, 50}, 13, app.palette.muted) + 10;
    const std::string verify = app.t("verify");
    // The button takes the width of the translated word and the field the rest: a word 56 wide
    // gives a button of 100 and, in a column of 460, a field of 350 with 10 between them.
    const float bw = app.measure(verify, 15, 700) + 44;
    app.field(field::CODE, {c.x, y, c.w - bw - 10, 46});
    app.button(c.x + c.w - bw, y, bw, 46, verify, Style::Accent, act::TwoStep{"login"});
    y += 58;
  };
  if (b(flags, "approval")) {
    app.fill({c.x, 142, c.w, 70}, 14, with_alpha(app.palette.accent, 0.12f));
    app.para(app.t("awaiting"), {c.x + 16, 156, c.w - 32, 60}, 13.5f, app.palette.text);
    y = 228;
    if (b(flags, "code")) code_row("totpOr");
  } else if (b(flags, "code")) {
    code_row("totpOnly");
  }
  if (const auto used = error_paragraph(app, cloud, {c.x, y, c.w, 60}, 12.5f)) y += *used + 10;
  app.button(c.x, y, 0, 34, app.t("cancel"), Style::Plain, act::CancelWaiting{});
}

void sign_in_form(App& app, const Json& cloud, Column c) {
  const bool creating = app.register_account;
  float y = 142 + app.para(app.t("acctIntro"), {c.x, 142, c.w, 60}, 13, app.palette.muted) + 18;
  const auto field_row = [&](std::string_view caption, Field id) {
    label(app, app.t(caption), c.x, y, c.w);
    app.field(id, {c.x, y + 20, c.w, 44});
  };
  field_row(creating ? "username" : "userOrEmail", field::USER);
  y += 76;
  if (creating) {
    field_row("email", field::EMAIL);
    // The hint starts 4 below the field, which ends at y + 64. Its measured height joins the step,
    // so a hint 17 high moves y by 68 + 17 + 16 = 101.
    y += 68 + app.para(app.t("emailHint"), {c.x, y + 68, c.w, 40}, 11.5f, app.palette.muted) + 16;
  }
  field_row("password", field::PASSWORD);
  y += 76;
  // Tested together with `creating`, since a recovery switch left on must not add its field to the
  // create form.
  if (app.recovery && !creating) {
    field_row("recoveryField", field::RECOVERY);
    y += 76;
  }
  if (const auto used = error_paragraph(app, cloud, {c.x, y, c.w, 60}, 12.5f)) y += *used + 10;
  const float half = (c.w - 10) / 2;
  app.button(c.x, y, half, 46, app.t(creating ? "createAccount" : "signIn"), Style::Accent, act::SignIn{creating});
  // Carries the opposite of the form shown: 1 for create-account, 0 for sign-in.
  app.button(c.x + half + 10, y, half, 46, app.t(creating ? "haveAccount" : "signUp"), Style::Plain,
             act::AccountForm{static_cast<std::uint8_t>(creating ? 0 : 1)});
  y += 58;
  if (!creating) {
    const std::string forgot = app.t("forgot"), recovery = app.t("haveRecovery");
    app.button(c.x, y, app.measure(forgot, 13, 600) + 24, 30, forgot, Style::Quiet, act::ForgotPassword{});
    const float w = app.measure(recovery, 13, 600) + 24;
    app.button(c.x + c.w - w, y, w, 30, recovery, Style::Quiet, act::ToggleRecoveryField{});
    y += 44;
  }
  privacy_note(app, {c.x, y, c.w, 60});
}

}  // namespace
}  // namespace account

void mail_box(App& app, const Json& cloud, float x, float& y, float w) {
  using account::label;
  const Json* mail = account::present(cloud, "mail");
  const Json none;
  const Json& m = mail ? *mail : none;
  // Only the "reset" kind adds the new-password field; any other kind, a missing one included,
  // asks for the code alone.
  const bool reset = s(m, "kind") == "reset";
  app.fill({x, y, w, 78}, 14, with_alpha(app.palette.accent, 0.12f));
  const float sent = app.para(app.t(reset ? "mailSentReset" : "mailSent"), {x + 16, y + 12, w - 32, 36}, 13,
                              app.palette.text);
  app.text(s(m, "email"), {x + 16, y + 14 + sent, w - 32, 22}, 14, 700, app.palette.text, Align::Start,
           Direction::LeftToRight);
  y += 90;
  y += app.para(app.t("mailCheck"), {x, y, w, 36}, 12, app.palette.muted) + 12;
  label(app, app.t("mailCode"), x, y, w);
  app.field(field::CODE, {x, y + 20, w, 46});
  y += 80;
  if (reset) {
    label(app, app.t("newPassword"), x, y, w);
    app.field(field::PASSWORD, {x, y + 20, w, 44});
    y += 76;
  }
  if (const auto used = account::error_paragraph(app, cloud, {x, y, w, 60}, 12.5f)) y += *used + 10;
  const float half = (w - 10) / 2;
  app.button(x, y, half, 46, app.t("verify"), Style::Accent, act::MailCode{});
  app.button(x + half + 10, y, half, 46, app.t("cancel"), Style::Plain, act::MailCancel{});
  y += 58;
  const std::string resend = app.t("resend");
  app.button(x, y, app.measure(resend, 13, 600) + 24, 30, resend, Style::Quiet, act::MailResend{});
  y += 40;
}

void account_screen(App& app, const Json& state) {
  const Json none;
  const Json& cloud = state.is_object() && state.contains("cloud") ? state["cloud"] : none;
  const account::Column c = account::column(app);
  {
    // The guard lives to the end of this block, so the card and its outline stay put while what is
    // drawn after it scrolls.
    const Unscrolled card(app);
    app.fill({c.x - 28, 66, c.w + 56, app.height - 110}, 22, app.palette.card);
    app.stroke({c.x - 28, 66, c.w + 56, app.height - 110}, 22, app.palette.line, 1);
  }
  app.text(app.t("account"), {c.x, 90, c.w, 40}, 26, 700, app.palette.text);
  const std::string status = s(cloud, "status");
  if (status == "off" || status == "offline" || status == "connecting") {
    app.para(app.t(status == "connecting" ? "cloudConnecting" : "cloudDown"), {c.x, 142, c.w, 60}, 13,
             app.palette.muted);
  } else if (status == "awaiting") {
    account::awaiting(app, cloud, c);
  } else if (status == "on") {
    // This page draws a pending mail step inside its own e-mail section, so "on" has to be tested
    // before `mail`.
    account::signed_in_page(app, cloud);
  } else if (account::present(cloud, "mail")) {
    float y = 142;
    mail_box(app, cloud, c.x, y, c.w);
  } else {
    // Any other status, a missing one included, ends at the form.
    account::sign_in_form(app, cloud, c);
  }
}

}  // namespace zepa::ui::native
