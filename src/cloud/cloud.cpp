/*
 * Shares one channel among many callers by numbering requests, and acts on the events the server
 * pushes. `request` files a reply channel under its id, sends and waits on the caller's thread,
 * while `read_loop` on the reader thread hands each reply to the matching waiter. Event work that
 * makes requests itself moves to detached threads, because the reader would otherwise wait for a
 * reply that only it can read.
 */
#include "cloud/cloud.hpp"

#include <thread>

#include "core/text.hpp"
#include "os/console.hpp"
#include "settings/settings.hpp"

namespace zepa::cloud {
namespace {

bool is_reply(const Json& object) {
  const auto id = object.find("id");
  // Negative ids are refused because reading one as unsigned would wrap: -1 would become
  // 18446744073709551615.
  return id != object.end() && id->is_number_integer() && (id->is_number_unsigned() || id->get<std::int64_t>() >= 0);
}

// Event threads hold the instance, so they may outlive any caller.
template <class F>
void detached(F&& body) {
  std::thread(std::forward<F>(body)).detach();
}

}  // namespace

std::string text_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string connect_link(const Json& reply) {
  return "zepa://" + text_member(reply, "relay") + "/#c=" + text_member(reply, "secret") + "&r=" + text_member(reply, "room");
}

void say(std::string_view line) { (void)os::write_stderr("[cloud] " + std::string(line) + "\n"); }

std::optional<Json> parse_frame(std::string_view text) {
  if (!text::json_depth_within(text, MAX_DEPTH)) return std::nullopt;
  // The last argument turns off exceptions, so bad input gives a discarded value instead.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

Cloud::Cloud(Push push) : push_(std::move(push)) {}

Result<Json> Cloud::request(std::string_view op, Json fields) {
  // The atomic increment gives simultaneous callers different ids, starting at 1.
  const std::uint64_t id = ++last_id_;
  fields["op"] = op;
  fields["id"] = id;
  // Shared, so a reader that picked up the waiter just as the time ran out still sends to a live
  // channel.
  auto reply = std::make_shared<core::Channel<Json>>();
  {
    std::lock_guard lock(pending_mutex_);
    // Filed before sending, or a quick reply could arrive with no waiter and be dropped.
    pending_[id] = reply;
  }
  const auto forget = [&] {
    std::lock_guard lock(pending_mutex_);
    pending_.erase(id);
  };
  bool sent = false;
  {
    // Held for the whole send, so frames from two threads cannot mix.
    std::lock_guard lock(sender_mutex_);
    if (sender_) {
      sent = static_cast<bool>(sender_->send(fields.dump()));
      // A frame that did not go out whole leaves the stream unusable: end the channel.
      if (!sent) sender_.reset();
    }
  }
  if (!sent) {
    forget();
    return fail(std::string(NOT_REACHABLE));
  }
  auto answer = reply->receive_for(REPLY_LIMIT);
  // Needed after a timeout; when a reply came, the reader has already removed the entry and this
  // does nothing.
  forget();
  if (!answer) return fail(std::string(NO_ANSWER));
  if (!answer->is_object()) return fail("failed");
  const auto success = answer->find("ok");
  // Only a boolean true counts as success; 1 or "true" ends as a failure.
  if (success != answer->end() && success->is_boolean() && success->get<bool>()) return std::move(*answer);
  const auto err = answer->find("err");
  return fail(err != answer->end() && err->is_string() ? err->get<std::string>() : std::string("failed"));
}

void Cloud::install(wire::Sender sender) {
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(sender);
}

void Cloud::drop_sender() {
  std::lock_guard lock(sender_mutex_);
  sender_.reset();
}

void Cloud::fail_pending() {
  std::map<std::uint64_t, std::shared_ptr<core::Channel<Json>>> dropped;
  {
    std::lock_guard lock(pending_mutex_);
    // Emptied under the lock but closed outside it, since the woken callers take the same lock to
    // remove their ids.
    dropped.swap(pending_);
  }
  for (auto& [id, reply] : dropped) reply->close();
}

void Cloud::read_loop(wire::Receiver receiver) {
  for (;;) {
    auto text = receiver.recv();
    if (!text) {
      say("connection ended: " + text.error().message);
      // Cleared before the waiters are woken, so they already find the channel marked as down.
      connected_ = false;
      fail_pending();
      return;
    }
    auto object = parse_frame(*text);
    if (!object) continue;
    // Decided by the id alone: a frame with a valid id is a reply even if it also has an "ev".
    if (is_reply(*object)) {
      std::shared_ptr<core::Channel<Json>> waiter;
      {
        std::lock_guard lock(pending_mutex_);
        const auto found = pending_.find((*object)["id"].get<std::uint64_t>());
        if (found != pending_.end()) {
          waiter = found->second;
          // Removing the entry lets one reply through per id; a duplicate, or one after the time
          // limit, finds no waiter and is dropped.
          pending_.erase(found);
        }
      }
      if (waiter) waiter->send(std::move(*object));
      continue;
    }
    if (object->contains("ev") && (*object)["ev"].is_string()) handle_event(*object);
  }
}

void Cloud::handle_event(const Json& event) {
  const std::string name = event["ev"].get<std::string>();
  // Requires the instance to be owned by a `shared_ptr`; otherwise this throws.
  auto self = shared_from_this();
  if (name == "changed") {
    detached([self] { self->refresh(); });
  } else if (name == "incoming") {
    // Runs on the reader thread, so the callback must not call `request`: its reply could not be
    // read and it would wait out the 15 seconds.
    if (push_) push_(event);
  } else if (name == "approved") {
    const std::string token = text_member(event, "token");
    const auto remember = event.find("remember");
    // A missing `remember` means false here, whereas `sign_in` takes it as true.
    const bool keep = remember != event.end() && remember->is_boolean() && remember->get<bool>();
    say("this device was let in");
    detached([self, token, keep] {
      // The token is adopted only after the server accepts it for this device.
      auto resumed = self->request("resume", Json{{"token", token}, {"device", device()}});
      if (resumed) {
        self->signed_in_with(token, keep);
        return;
      }
      say("approved, but signing in failed: " + resumed.error().message);
      self->set_error(resumed.error().message);
      self->set_status("signed-out");
    });
  } else if (name == "denied") {
    set_status("signed-out");
    set_error("denied");
  } else if (name == "approve") {
    const std::string from = text_member(event, "device");
    detached([self, from] {
      self->refresh();
      // Loaded for each notice, so it follows the language saved at that time.
      const bool english = settings::Settings::load().get("lang") == "en";
      if (english) {
        self->notify_("A new device wants to sign in", from + ": open ZEPA to allow or refuse it.");
      } else {
        self->notify_("جهاز جديد يبي يدخل حسابك", from + ": افتح ZEPA ووافق أو ارفض.");
      }
    });
  } else if (name == "deleted") {
    // The account is already gone, so no logout is sent.
    forget_sign_in();
  }
}

}  // namespace zepa::cloud
