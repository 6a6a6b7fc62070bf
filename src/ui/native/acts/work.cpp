/*
 * Moves slow posts off the window's thread: post_worker wraps one post in background, which runs
 * it on a detached thread and then wakes the window so that it shows the outcome. The thread
 * starter and the cloud client getter are replaceable globals, and the language flag is shared
 * with the workers. Helpers that need the window record borrow it for one step and cope with
 * getting none.
 */
#include "ui/native/acts/work.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "ui/native/explain.hpp"
#include "ui/native/native.hpp"
#include "ui/native/snapshot.hpp"
#include "ui/native/texts.hpp"

namespace zepa::ui::native {

std::string form(std::initializer_list<FormValue> values) {
  std::string body;
  for (const FormValue& v : values) {
    // The separator goes in only once something stands before it. A verbatim x of 1 and an encoded
    // y of "a b" give "x=1&y=a%20b".
    if (!body.empty()) body += '&';
    body += v.name;
    body += '=';
    body += v.encoded ? enc(v.value) : v.value;
  }
  return body;
}

ThreadStart START_THREAD = [](std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    // A report that can never come would leave the window waiting for good.
    std::abort();
  }
};

void start_detached(std::function<void()> body) { START_THREAD(std::move(body)); }

void background(const StatePtr& state, std::function<void(const StatePtr&)> body) {
  // The dictionary is built here, on the window's thread, before any worker reads it.
  (void)texts::T();
  // The captured copy of the state keeps it alive until the worker ends. The wake comes last, so
  // the window looks after the body has made its changes.
  start_detached([state, body = std::move(body)] {
    body(state);
    refresh_soon();
  });
}

void post_worker(const StatePtr& state, std::string path, std::string body, AfterReply after) {
  background(state, [path = std::move(path), body = std::move(body), after = std::move(after)](const StatePtr& s_) {
    const Json reply = post(s_, path, body);
    if (after) after(s(reply, "error"));
  });
}

std::atomic<bool>& ARABIC = *new std::atomic<bool>(true);

std::string t_now(std::string_view key) { return texts::lookup(texts::T(), ARABIC.load(), key); }

std::string explain_now(std::string_view error) {
  // An error that has no key is shown as it came.
  const auto key = explain_key(error);
  return key ? t_now(*key) : std::string(error);
}

std::function<std::shared_ptr<cloud::Cloud>()> CLOUD_CLIENT = [] { return cloud::get(); };

void set_account_error(std::string text) {
  if (const auto client = CLOUD_CLIENT()) client->set_error(std::move(text));
}

void clear_notice() {
  std::lock_guard lock(NOTE.mutex);
  NOTE.text.clear();
}

std::optional<std::size_t> popup(const std::vector<std::string>& labels, std::optional<std::size_t> marked) {
  Window* window = nullptr;
  // The borrow ends with this statement, before the menu opens. Held any longer, it would make
  // handlers called from the menu's loop find the record lent and skip their work.
  if (Borrow app = borrow()) window = app->os.window.get();
  return window ? window->popup(labels, marked) : std::nullopt;
}

std::string field_text(Field id) {
  Borrow app = borrow();
  return app ? app->field_text(id) : std::string();
}

void clear_field(Field id) {
  if (Borrow app = borrow()) app->set_field_text(id, "");
}

}  // namespace zepa::ui::native
