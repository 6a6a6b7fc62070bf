/*
 * Turns the account state into one JSON document and makes the state changes of signing in and
 * out. Both changes update the token, the status and the view together. The device description
 * made here is also what the connection thread sends when it resumes a sign-in.
 */
#include "cloud/cloud.hpp"

#include "core/text.hpp"
#include "os/env.hpp"
#include "proto/token.hpp"
#include "settings/settings.hpp"

namespace zepa::cloud {

std::string Cloud::json() const {
  Json document = Json::object();
  document["status"] = status_.get();
  document["view"] = view_.get();
  document["error"] = error_.get();
  document["recovery"] = recovery_.get();
  const auto waiting = waiting_.get();
  // Without a value the key is still written, as null; `mail` below does the same.
  document["waiting"] = waiting ? Json{{"approval", waiting->approval}, {"code", waiting->code}} : Json();
  document["totp_setup"] = totp_setup_.get();
  const auto mail = mail_.get();
  document["mail"] = mail ? Json{{"email", mail->email}, {"kind", mail->kind}} : Json();
  return document.dump();
}

void Cloud::refresh() {
  // A failed request leaves the last view in place.
  if (auto view = request("state")) view_.set(std::move(*view));
}

void Cloud::signed_in_with(std::string token, bool remember) {
  waiting_.set(std::nullopt);
  if (remember) {
    save_token(token);
    // An older unremembered token would otherwise win over the stored one on the next channel.
    token_.set(std::nullopt);
  } else {
    // A token already in the file stays there.
    token_.set(std::move(token));
  }
  set_status("on");
  refresh();
}

void Cloud::forget_sign_in() {
  // Saving nothing removes the stored file.
  save_token(std::nullopt);
  token_.set(std::nullopt);
  mail_.set(std::nullopt);
  set_status("signed-out");
  view_.set(Json());
}

Json device() {
  const auto store = settings::Settings::load();
  std::string name = store.get("name");
  // An empty name falls through to the next source, so the result is never empty.
  if (name.empty()) name = os::get_env_text("COMPUTERNAME").value_or("");
  if (name.empty()) name = "ZEPA";
  return Json{{"host", store.on("friends_can_join")},
              {"id", std::to_string(client::client_token())},
              {"name", name}};
}

std::optional<std::string> unhex(std::string_view text) { return text::from_hex_any(text); }

}  // namespace zepa::cloud
