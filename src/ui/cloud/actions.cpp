/*
 * Turns a submitted form into one call on the cloud client and answers with a Status. cloud_action
 * fetches the client first, then either runs connect, which also needs the UI state and the player
 * child, or looks the action up in a table of verbs that take just the client and the form. Verbs
 * that change friends or devices go through refreshed, so a successful request is followed by a
 * refresh of the client. The state's mutex is taken in one place, at the end of connect, after the
 * slow calls are over.
 */
#include "ui/cloud/actions.hpp"

#include <functional>

#include "cloud/cloud.hpp"
#include "link/invite.hpp"

namespace zepa::ui {
namespace {

using cloud::Cloud;
using cloud::Json;

// An absent key reads as empty text, so a verb cannot tell a field left out from one left blank.
// connect relies on this for its optional user and game.
std::string field(const Form& form, const std::string& key) {
  const auto found = form.find(key);
  return found == form.end() ? std::string() : found->second;
}

// A failed request returns its message and skips the refresh. The body of a successful reply is
// dropped, since the verbs built on this report just a Status.
Status refreshed(Cloud& client, const Result<Json>& sent) {
  if (!sent) return fail(sent.error().message);
  client.refresh();
  return ok();
}

constexpr Bilingual GAME_FAILED{"Could not start the game: {}", "ما قدرنا نشغّل اللعبة: {}"};

Status connect(const StatePtr& state, const Form& form, Cloud& client, Services& services) {
  const std::string user = field(form, "user"), game = field(form, "game");
  const std::string own_user = cloud_view_user(client);
  // An empty user stands for one's own account: with the account "sam", a form without a user
  // sends "sam".
  auto reply = client.request(
      "connect", Json{{"user", user.empty() ? own_user : user}, {"device", field(form, "device")}, {"game", game}});
  if (!reply) {
    if (!game.empty()) notify(services, ZEPA_TITLE, GAME_FAILED, reply.error().message);
    return fail(reply.error().message);
  }
  const std::string link = cloud::connect_link(*reply);
  // The parsed form is not used; this is a check, and the player gets the text itself. It comes
  // before restart_player, so an unusable link leaves a running player child alone.
  if (!link::parse(link)) return fail(std::string(UNEXPECTED));
  std::vector<std::string> args{"play", link, "--no-prompt", "--use-settings"};
  // The link's key is taken without asking only for one's own devices, never a friend's.
  if (user.empty() || user == own_user) args.emplace_back("--trusted");
  Status started = services.restart_player(state, args);
  {
    // The lock covers this one write. The cloud request and the child's restart run before it
    // without the mutex, so other threads can use the state meanwhile.
    std::lock_guard lock(state->mutex);
    state->state.play.target = cloud::text_member(*reply, "name");
  }
  return started;
}

using Verb = std::function<Status(Cloud&, const Form&)>;

// Adapts client methods that return nothing: the verb answers ok once the call returns, so such an
// action has no way to report a failure.
Verb always(void (Cloud::*call)()) {
  return [call](Cloud& client, const Form&) {
    (client.*call)();
    return ok();
  };
}

// The verb keeps the pointer, not a copy of the text, so `op` must live as long as the table.
// String literals do.
Verb friends(const char* op) {
  return [op](Cloud& client, const Form& form) {
    return refreshed(client, client.request(op, Json{{"user", field(form, "user")}}));
  };
}

// Never destroyed: a window worker may still ask for a verb while the process exits.
const std::map<std::string, Verb, std::less<>>& verbs() {
  // The language makes this first initialisation safe between threads, and the table is const
  // afterwards, so concurrent lookups need no lock.
  static const auto& table = *new std::map<std::string, Verb, std::less<>>{
      {"login",
       [](Cloud& c, const Form& f) {
         // The values are matched by position. The leading flag separates login (false) from
         // register (true), and register leaves the recovery and totp places empty but fills the
         // one after them with the email.
         return c.sign_in({false, field(f, "user"), field(f, "pass"), field(f, "recovery"), field(f, "totp"), "", ""});
       }},
      {"register",
       [](Cloud& c, const Form& f) {
         return c.sign_in({true, field(f, "user"), field(f, "pass"), "", "", field(f, "email"), ""});
       }},
      {"logout", always(&Cloud::sign_out)},
      {"forgot", [](Cloud& c, const Form& f) { return c.forgot(field(f, "email")); }},
      {"mail_code", [](Cloud& c, const Form& f) { return c.mail_code(field(f, "code"), field(f, "pass")); }},
      {"mail_resend", [](Cloud& c, const Form&) { return c.mail_resend(); }},
      {"mail_cancel", always(&Cloud::mail_cancel)},
      {"email_set", [](Cloud& c, const Form& f) { return c.email_set(field(f, "email")); }},
      {"totp_code", [](Cloud& c, const Form& f) { return c.submit_code(field(f, "code")); }},
      {"totp_setup", [](Cloud& c, const Form&) { return c.totp_setup(); }},
      {"totp_confirm", [](Cloud& c, const Form& f) { return c.totp_confirm(field(f, "code")); }},
      {"totp_off", [](Cloud& c, const Form& f) { return c.totp_off(field(f, "code")); }},
      {"totp_cancel", always(&Cloud::totp_cancel)},
      {"cancel_waiting", always(&Cloud::cancel_waiting)},
      {"recovery_seen", always(&Cloud::clear_recovery)},
      {"delete_account", [](Cloud& c, const Form& f) { return c.delete_account(field(f, "pass"), field(f, "code")); }},
      {"approve", [](Cloud& c, const Form& f) { return c.approve(field(f, "id"), field(f, "mode")); }},
      {"friend_add", friends("friend_add")},
      {"friend_accept", friends("friend_accept")},
      {"friend_remove", friends("friend_remove")},
      {"forget_device",
       [](Cloud& c, const Form& f) {
         return refreshed(c, c.request("forget_device", Json{{"device", field(f, "device")}}));
       }},
      {"device", [](Cloud& c, const Form&) { return refreshed(c, c.request("device", device_fields())); }},
  };
  return table;
}

}  // namespace

Json device_fields() {
  const Json record = cloud::device();
  const auto member = [&record](const char* key) {
    const auto found = record.find(key);
    return found == record.end() ? Json() : *found;
  };
  return Json{{"name", member("name")}, {"host", member("host")}};
}

std::string cloud_view_user(const Cloud& client) {
  const Json view = client.view_.get();
  return view.is_object() ? cloud::text_member(view, "user") : std::string();
}

Status cloud_action(const StatePtr& state, const Form& form, Services& services) {
  // Holding the shared pointer keeps the client alive until the verb returns, even if the process
  // lets go of it meanwhile.
  const auto client = services.cloud();
  if (!client) return fail(std::string(NOT_SET_UP));
  const std::string action = field(form, "action");
  // Handled ahead of the table because a Verb receives neither the state nor the services.
  if (action == "connect") return connect(state, form, *client, services);
  const auto& table = verbs();
  const auto verb = table.find(action);
  if (verb == table.end()) return fail(std::string(UNKNOWN_ACTION));
  return verb->second(*client, form);
}

}  // namespace zepa::ui
