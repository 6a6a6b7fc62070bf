// The process-wide client of the cloud account server: one encrypted channel kept alive by a
// connection thread, numbered requests for any thread, pushed events dispatched from a reader
// thread, and the account items the user interfaces show. Every item has its own lock; no two
// are held together, and no lock is held while waiting for the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "wire/channel.hpp"

namespace zepa::cloud {

using Json = nlohmann::json;
// Called on the reader thread with every "incoming" event.
using Push = std::function<void(const Json& event)>;
// A tray notice; a no-op until the process has a tray.
using Notify = std::function<void(std::string_view title, std::string_view text)>;

struct MailWait {
  std::string kind;  // "register", "reset" or "set"
  std::string email;
  std::string user;      // "register" only
  std::string password;  // "register" only
};

struct Waiting {
  std::string user;
  std::string password;
  bool code = false;
  bool approval = false;
};

inline constexpr std::chrono::seconds REPLY_LIMIT{15};
inline constexpr std::string_view NOT_REACHABLE = "the ZEPA server is not reachable right now";
inline constexpr std::string_view NO_ANSWER = "the ZEPA server did not answer";

// One value behind its own lock.
template <class T>
class Item {
 public:
  explicit Item(T value = T()) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

class Cloud : public std::enable_shared_from_this<Cloud> {
 public:
  explicit Cloud(Push push = {});

  // Adds "op" and "id" to `fields`, sends them and waits up to REPLY_LIMIT for the reply with
  // that id. The whole reply when its "ok" is true; else its "err" text, or "failed".
  Result<Json> request(std::string_view op, Json fields = Json::object());

  std::string status() const { return status_.get(); }
  void set_status(std::string status) { status_.set(std::move(status)); }

  // The account state document (members sorted by key; each taken under its own lock).
  std::string json() const;
  // Asks for the account view; a failure leaves the view as it was.
  void refresh();
  bool signed_in() const { return status() == "on"; }
  void set_error(std::string text) { error_.set(std::move(text)); }
  void signed_in_with(std::string token, bool remember);
  void forget_sign_in();

  // Channel plumbing for the connection thread.
  void install(wire::Sender sender);
  void drop_sender();
  std::atomic<bool>& connected() { return connected_; }
  // The reader thread's body: until the channel ends.
  void read_loop(wire::Receiver receiver);

  void set_notify(Notify notify) { notify_ = std::move(notify); }

  // The account actions. Each blocks on its caller's thread for its requests and returns the
  // failure rather than storing it in the error item.
  struct SignIn {
    bool sign_up = false;
    std::string user, password, recovery, totp, email, email_code;
  };
  Status sign_in(const SignIn& form);
  Status submit_code(const std::string& code);  // "sign in first" without a waiting sign-in
  void cancel_waiting();
  // Logs the session out (outcome ignored) and forgets it; waiting, recovery, error and the
  // authenticator set-up stay as they are.
  void sign_out();
  Status forgot(const std::string& email);
  void forgot_known(const std::string& email);
  Status email_set(const std::string& email);
  void email_known(const std::string& email);
  // Completes the open e-mail step; `password` is the new one of a reset (8..128 characters).
  // A failed request leaves the step open.
  Status mail_code(const std::string& code, const std::string& password);
  Status mail_resend();
  void mail_cancel();
  bool mail_pending() const { return mail_.get().has_value(); }
  Status totp_setup();
  Status totp_confirm(const std::string& code);
  void totp_cancel() { totp_setup_.set(Json()); }
  Status totp_off(const std::string& code);
  void clear_recovery() { recovery_.set(std::string()); }
  Status delete_account(const std::string& password, const std::string& code);
  Status approve(const std::string& approval, const std::string& mode);

  // The items, each behind its own lock, for the view and the account flows.
  Item<std::string> status_{"connecting"};
  Item<std::string> error_;
  Item<std::string> recovery_;
  Item<std::optional<Waiting>> waiting_;
  Item<std::optional<std::string>> token_;
  Item<std::optional<MailWait>> mail_;
  Item<Json> totp_setup_;
  Item<Json> view_;

 private:
  void handle_event(const Json& event);
  void fail_pending();

  Push push_;
  Notify notify_ = [](std::string_view, std::string_view) {};
  std::mutex sender_mutex_;
  std::optional<wire::Sender> sender_;
  std::mutex pending_mutex_;
  std::map<std::uint64_t, std::shared_ptr<core::Channel<Json>>> pending_;
  std::atomic<std::uint64_t> last_id_{0};
  std::atomic<bool> connected_{false};
};

// The process's client, once `start` has made one.
std::shared_ptr<Cloud> get();

// Reads `cloud_server` and `cloud_key` (64 hex digits); when both are usable makes the client
// (status "connecting") and starts its connection thread, else does nothing. Once per process.
void start(Push push);

// The text of one "[cloud] " line on standard error.
void say(std::string_view line);

// The JSON object of a frame's text; nothing when it does not parse, is not an object, or
// nests deeper than MAX_DEPTH (copying or printing a deep value recurses per level).
inline constexpr int MAX_DEPTH = 256;
std::optional<Json> parse_frame(std::string_view text);

// The text member `key` of `object`, else an empty text.
std::string text_member(const Json& object, const char* key);
// The cloud connect link of a "connect" reply: "zepa://" relay "/#c=" secret "&r=" room, each
// member empty when missing; the player checks it.
std::string connect_link(const Json& reply);

// Hex pairs to bytes, upper digit first; nothing on any other pair.
std::optional<std::string> unhex(std::string_view text);
// This PC's device record: {"host", "id", "name"}.
Json device();

// The session token of a remembered sign-in, sealed for the current user.
std::optional<std::string> load_token();
// With a token stores it (replacing the file atomically); without one deletes the file.
void save_token(const std::optional<std::string>& token);
enum class Direction { Protect, Unprotect };
// DPAPI for the current user. The native stand-in does NOT encrypt: it tags the bytes with
// ZEPA_SIM_USER so a file of another user can be told apart.
std::optional<std::string> protect(std::string_view bytes, Direction direction);

}  // namespace zepa::cloud
