// What the Acts share: form bodies, the one call into the control process's routes, the
// worker threads that carry the slow routes and how they report back to the window.
//
// Workers never touch the window record. Their texts follow the language the window painted
// last (`ARABIC`), read when they report; what must change in the record travels as an
// atomic flag that the next snapshot takes (snapshot.hpp).
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud.hpp"
#include "ui/native/app.hpp"

namespace zepa::ui::native {

// One member of a form body; the screens' fixed words go in as they are, texts that came from
// the user or the state document are percent-encoded.
struct FormValue {
  std::string_view name;
  std::string value;
  bool encoded;
};
inline FormValue verbatim(std::string_view name, std::string value) { return {name, std::move(value), false}; }
inline FormValue encoded(std::string_view name, std::string value) { return {name, std::move(value), true}; }
// "name=value&name=value" in the order given.
std::string form(std::initializer_list<FormValue> values);

// Starts a detached thread for `body`; the process ends when it cannot. Tests may put in a
// starter that keeps the bodies to run them when they choose.
using ThreadStart = std::function<void(std::function<void()> body)>;
extern ThreadStart START_THREAD;
void start_detached(std::function<void()> body);

// A worker: `body` on a thread of its own with one more reference to the state, then the
// window woken when there is one.
void background(const StatePtr& state, std::function<void(const StatePtr&)> body);

// A worker making one post; `after` gets the reply's "error" text, empty without one.
using AfterReply = std::function<void(const std::string& error)>;
void post_worker(const StatePtr& state, std::string path, std::string body, AfterReply after = {});

// The language the window painted last, for texts made on other threads.
extern std::atomic<bool>& ARABIC;
// On the window's thread it is the window's own language.
std::string t_now(std::string_view key);
std::string explain_now(std::string_view error);

// The cloud client when it has been started; tests put in a fake one.
extern std::function<std::shared_ptr<cloud::Cloud>()> CLOUD_CLIENT;
// Sets the account error line; nothing without a cloud client.
void set_account_error(std::string text);
// Empties the notice without waking the window.
void clear_notice();

// The popup menu of the window with the record released (its message loop paints through it);
// the chosen index, or none.
std::optional<std::size_t> popup(const std::vector<std::string>& labels, std::optional<std::size_t> marked);

// The field's text as typed; empty without such a field. Clearing sets it empty.
std::string field_text(Field id);
void clear_field(Field id);

}  // namespace zepa::ui::native
