// The "account" command: its own cloud client, one action, then the account view. It lives
// with the commands because "connect" ends in the player.
#include "cloud/command.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/mod.hpp"
#include "cloud/cloud.hpp"
#include "os/console.hpp"

namespace zepa::cloud {
namespace {

using std::chrono::milliseconds;

// Runs one account command from start to finish: command() starts the cloud client, waits for its
// status to settle, then hands the words to connect() or act(). Actions that succeed are followed
// by a refresh and a JSON print of the view, while connect() turns the server's reply into play
// arguments and returns the player's own status. The client works in the background, so progress
// is seen by polling its status at READ_PAUSE steps: 100 reads make about 10 seconds, 1800 about 3
// minutes.
constexpr int SETTLE_READS = 100, APPROVAL_READS = 1800;
constexpr milliseconds READ_PAUSE{100};

void print(const std::string& line) { (void)os::write_stdout(line + "\n"); }

// Returns in the same way whether the condition was met or the reads ran out, so callers must look
// at the status themselves. A condition that already holds costs no pause.
template <class Done>
void wait_until(Cloud& cloud, int reads, Done done) {
  for (int i = 0; i < reads && !done(cloud.status()); ++i) std::this_thread::sleep_for(READ_PAUSE);
}

// Views the caller's arguments without owning them, with the command word itself at position 0. A
// missing position reads as an empty string, so actions need no count check of their own.
struct Words {
  std::span<const std::string> rest;
  enum class Dash { Text, Empty };
  // Position 1 is the first argument after the word.
  std::string at(std::size_t position, Dash dash = Dash::Text) const {
    if (position >= rest.size()) return std::string();
    // Lets a caller skip an optional word and still give a later one: "login ann pw - 123456"
    // leaves recovery empty and sets totp.
    if (dash == Dash::Empty && rest[position] == "-") return std::string();
    return rest[position];
  }
};

void push_line(const Json& event) {
  const auto from = event.find("from");
  // The event comes from outside, so a missing or non-string "from" prints as "?" instead of
  // throwing.
  print("incoming connection from " + (from != event.end() && from->is_string() ? from->get<std::string>() : "?"));
}

void sign_in_line(Cloud& cloud, bool with_recovery) {
  std::string line = "\tsign-in: " + cloud.status();
  const std::string recovery = with_recovery ? cloud.recovery_.get() : std::string();
  if (!recovery.empty()) line += " (recovery code " + recovery + ")";
  print(line);
}

// Reports ok once the sign-in call itself succeeds, even if approval is still outstanding when the
// wait ends; the printed status line tells the two apart.
Status signed_in(Cloud& cloud, const Cloud::SignIn& form) {
  if (auto done = cloud.sign_in(form); !done) return done;
  if (form.sign_up && cloud.mail_pending()) print("email code sent to " + form.email);
  const auto wait = cloud.waiting_.get();
  if (wait && wait->approval) {
    wait_until(cloud, APPROVAL_READS, [](const std::string& status) { return status != "awaiting"; });
  }
  sign_in_line(cloud, true);
  return ok();
}

Status connect(Cloud& cloud, const Words& words) {
  // Skips the command word, user and device. The min keeps the offset within the list when fewer
  // words were given, as subspan past the end is undefined.
  const auto after = words.rest.subspan(std::min<std::size_t>(3, words.rest.size()));
  const auto split = split_start(after);
  const std::string user = words.at(1);
  auto reply = cloud.request("connect", Json{{"user", user}, {"device", words.at(2)}, {"game", split.game}});
  if (!reply) return fail(reply.error().message);
  const auto play = play_arguments(*reply, user, cloud.view_.get(), split.options);
  print("Connecting to " + text_member(*reply, "name") + "...");
  auto parsed = client::parse_play(play);
  if (!parsed) return fail(parsed.error());
  return client::run(client::with_saved_settings(std::move(parsed).value()));
}

// The action of `word`; false when there is none by that name.
std::optional<Status> act(Cloud& cloud, const std::string& word, const Words& words) {
  using Dash = Words::Dash;
  const auto friends = [&](const char* op) -> Status {
    auto reply = cloud.request(op, Json{{"user", words.at(1)}});
    if (!reply) return fail(reply.error().message);
    return ok();
  };
  if (word == "login") {
    Cloud::SignIn form;
    form.user = words.at(1);
    form.password = words.at(2);
    form.recovery = words.at(3, Dash::Empty);
    form.totp = words.at(4, Dash::Empty);
    return signed_in(cloud, form);
  }
  if (word == "register") {
    Cloud::SignIn form;
    form.sign_up = true;
    form.user = words.at(1);
    form.password = words.at(2);
    form.email = words.at(3);
    form.email_code = words.at(4, Dash::Empty);
    return signed_in(cloud, form);
  }
  if (word == "logout") {
    cloud.sign_out();
    return ok();
  }
  if (word == "forgot") {
    if (auto done = cloud.forgot(words.at(1)); !done) return done;
    print("if that email has an account, a code was sent");
    return ok();
  }
  if (word == "reset") {
    // mail_code() takes only the code and the password, so the address has to be handed over
    // first.
    cloud.forgot_known(words.at(1));
    if (auto done = cloud.mail_code(words.at(2), words.at(3)); !done) return done;
    sign_in_line(cloud, false);
    return ok();
  }
  if (word == "email") {
    const std::string email = words.at(1), code = words.at(2);
    // One word serves both steps: an address alone requests a code, an address with a code
    // confirms it.
    if (!code.empty()) {
      cloud.email_known(email);
      return cloud.mail_code(code, std::string());
    }
    if (auto done = cloud.email_set(email); !done) return done;
    print("email code sent to " + email);
    return ok();
  }
  // Nothing to do here, since command() prints the view after any action that succeeds.
  if (word == "state") return ok();
  if (word == "add") return friends("friend_add");
  if (word == "accept") return friends("friend_accept");
  if (word == "remove") return friends("friend_remove");
  if (word == "delete") {
    if (auto done = cloud.delete_account(words.at(1), words.at(2)); !done) return done;
    print("account deleted");
    return ok();
  }
  if (word == "approve") return cloud.approve(words.at(1), words.at(2));
  // An empty optional means the word is unknown, as distinct from a Status that holds a failure.
  return std::nullopt;
}

}  // namespace

// Takes the first "--start" and its value out of the player options. "--fps 60 --start 7" yields
// game "7" and options "--fps 60"; a trailing "--start" is dropped and the game stays empty.
ConnectOptions split_start(std::span<const std::string> after_device) {
  ConnectOptions out{{}, {after_device.begin(), after_device.end()}};
  auto& options = out.options;
  const auto start = std::find(options.begin(), options.end(), "--start");
  if (start == options.end()) return out;
  const bool has_game = start + 1 != options.end();
  if (has_game) out.game = *(start + 1);
  // The game is copied out beforehand because erase invalidates start and the element after it.
  options.erase(start, has_game ? start + 2 : start + 1);
  return out;
}

std::vector<std::string> play_arguments(const Json& reply, const std::string& user, const Json& view,
                                        const std::vector<std::string>& options) {
  std::vector<std::string> play{connect_link(reply)};
  const auto own = reply.find("own");
  // The type is tested before get<bool>(), which throws on any other JSON type. A reply without a
  // true "own" still counts when the user is the signed-in one.
  if ((own != reply.end() && own->is_boolean() && own->get<bool>()) || user == text_member(view, "user")) {
    play.push_back("--trusted");
  }
  play.insert(play.end(), options.begin(), options.end());
  return play;
}

Status command(std::span<const std::string> rest) {
  // Must precede get(), whose empty result is reported as missing settings.
  start(push_line);
  const auto cloud = get();
  if (!cloud) return fail("set cloud_server and cloud_key in the settings first");
  // Acting before the client has settled could meet a half-open session. After the last read the
  // command goes on with whatever status there is.
  wait_until(*cloud, SETTLE_READS, [](const std::string& status) { return status == "signed-out" || status == "on"; });
  print("server: " + cloud->status());
  const Words words{rest};
  const std::string word = rest.empty() ? std::string() : rest[0];
  if (word == "connect") return connect(*cloud, words);
  auto done = act(*cloud, word, words);
  if (!done) return fail("unknown account command \"" + word + "\"");
  // The outer optional was checked above; this tests the Status inside, so a failed action returns
  // its error and prints no view.
  if (!*done) return std::move(*done);
  // Fetches the view again so that the print reflects the action just taken.
  cloud->refresh();
  // As Python's json.dumps(view, indent=2, ensure_ascii=False, sort_keys=True) prints it.
  print(cloud->view_.get().dump(2, ' ', false, Json::error_handler_t::replace));
  return ok();
}

}  // namespace zepa::cloud
