/*
 * Looks up a method and an exact path in one of two tables, GET or POST, and runs the handler
 * found there on the calling thread with the decoded form. Handlers that command the host or start
 * a child usually pause a moment before they build the state document, so that the effect has a
 * chance to be in the answer. The shared state is touched under its own mutex and the settings
 * file under SETTINGS_WRITE. Work that must outlast the reply, such as an update or the hand-over
 * after an install, goes to a detached thread that holds its own StatePtr.
 */
#include "ui/route.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "apps/apps.hpp"
#include "client/session/discover.hpp"
#include "cloud/cloud.hpp"
#include "core/text.hpp"
#include "link/invite.hpp"
#include "proto/keys.hpp"
#include "proto/socket.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"
#include "tray/tray.hpp"
#include "ui/assets.hpp"
#include "ui/child/child.hpp"
#include "ui/child/command.hpp"
#include "ui/cloud/actions.hpp"
#include "ui/native/native.hpp"
#include "ui/seams.hpp"
#include "ui/shell/shell.hpp"
#include "update/update.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;
using Handler = std::function<Reply(const StatePtr&, const Form&)>;

constexpr std::string_view JSON = "application/json; charset=utf-8";
constexpr std::size_t SHARE_TITLE_CHARACTERS = 120;

// Settings writers of this process load, set and save as one step: two posts at once would
// otherwise each save their own copy and lose the other's change.
std::mutex SETTINGS_WRITE;

void wait(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// A missing key and an empty value look the same to the callers, which treat both as not given.
std::string field(const Form& form, const std::string& key) {
  const auto found = form.find(key);
  return found == form.end() ? std::string() : found->second;
}

const std::vector<std::string> HOST_ARGS{"host"};

// Decimal with an optional sign.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  // The sign is noted and cut off first, so "-5" is parsed as magnitude 5 and negated at the end.
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  // A plus after the sign, as in "++5" or "-+5", is refused here and not left to the unsigned
  // parser.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = text::parse_u64(text);
  if (!magnitude) return std::nullopt;
  // The negative range reaches one further: 2^63 is allowed with a minus, 2^63 - 1 without.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (*magnitude > limit) return std::nullopt;
  // The negation is unsigned, where wrapping is defined: a magnitude of 2^63 stays 2^63 and
  // converts to the smallest int64, while negating it as a signed value would overflow.
  return negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
}

std::string first_characters(std::string_view utf8, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < utf8.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
    // between characters. For "aéb" and a limit of 2, bytes 0 and 1 count, byte 2 continues the é,
    // and at byte 3 seen is already 2: the first three bytes are kept.
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return std::string(utf8.substr(0, at));
}

Reply link(const StatePtr& state, const Form& form) {
  const std::string action = field(form, "action");
  if (action == "on" || action == "new") {
    // The longer pause is taken only when start_unless_running returns true, to let a fresh host
    // come up before the line is sent to it.
    if (start_unless_running(state, Role::Host, HOST_ARGS)) wait(400ms);
    host_command(state, std::string(host_line::LINK_NEW));
  } else if (action == "off") {
    host_command(state, std::string(host_line::LINK_OFF));
  }
  // The host answers in its own time; what it has not reported by the end of this pause shows in a
  // later state document.
  wait(150ms);
  return state_reply(state);
}

Reply guest(const StatePtr& state, const Form& form) {
  const std::string token = field(form, "token");
  // The token becomes part of a line sent to the host, so it must be decimal digits alone: a blank
  // or a line break would change the command. Any other token changes nothing and gets the current
  // state.
  if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return state_reply(state);
  const std::string action = field(form, "action");
  const bool on = field(form, "on") == "1";
  const std::string kind = field(form, "kind");
  std::string line;
  if (action == "accept" || action == "deny" || action == "kick") {
    line = host_line::guest(action, token);
  } else if (action == "kbm") {
    line = host_line::kbm(token, on);
  } else if (action == "perm" && (kind == "k" || kind == "m" || kind == "p")) {
    // The kind was compared with whole one-letter strings, so its first character is all of it.
    line = host_line::perm(token, kind[0], on);
  }
  // An unknown action or kind leaves the line empty: nothing is sent and no time is spent waiting.
  if (!line.empty()) {
    host_command(state, line);
    wait(150ms);
  }
  return state_reply(state);
}

Reply share(const StatePtr& state, const Form& form) {
  apps::AppWindow target;  // handle 0: the whole screen
  // A missing, malformed or zero handle keeps the default target, and so does a window that cannot
  // be described; the saved program and title then follow that default too.
  if (const auto hwnd = parse_i64(field(form, "hwnd")); hwnd && *hwnd != 0) {
    if (auto window = apps::describe_window(*hwnd)) target = std::move(*window);
  }
  {
    // Held from load to save and released before the host is told, so the settings lock is not
    // kept during the command.
    std::lock_guard lock(SETTINGS_WRITE);
    settings::Settings settings = settings::Settings::load();
    (void)settings.set("share_exe", target.exe);
    (void)settings.set("share_title", first_characters(target.title, SHARE_TITLE_CHARACTERS));
    settings.save();
  }
  host_command(state, host_line::share(target.hwnd, target.exe));
  return state_reply(state);
}

Reply change_settings(const StatePtr& state, const Form& form) {
  bool was_on = false, now_on = false;
  {
    std::lock_guard lock(SETTINGS_WRITE);
    settings::Settings settings = settings::Settings::load();
    // Read before and after the form is applied, because only a change of this setting needs the
    // Run key touched.
    was_on = settings.on("run_at_login");
    // The result of each set is ignored, so one field that fails does not hold back the others.
    for (const auto& [key, value] : form) (void)settings.set(key, value);
    settings.save();
    now_on = settings.on("run_at_login");
  }
  // Done after the lock is released: the call waits for another program, and other settings
  // writers need not wait with it.
  if (was_on != now_on) run_at_login(now_on);
  return state_reply(state);
}

// Asked for explicitly (by "open"), a code shows again even after it was dismissed.
Reply offer_again(const StatePtr& state, const Form& form) {
  if (const auto code = form.find("code"); code != form.end()) {
    // The code is erased in its normalized form, since that is the form offer stores and compares.
    if (const auto normalized = link::normalize_code(code->second)) {
      std::lock_guard lock(state->mutex);
      state->state.offered.erase(*normalized);
    }
    // This call locks the same mutex itself, so the lock above has to end with its block first.
    offer(state, code->second);
  }
  return state_reply(state);
}

Reply discover(const StatePtr& state, const Form&) {
  std::vector<FoundHost> found;
  if (auto socket = proto::make_socket(0)) {
    // The search runs before the state's mutex is taken, so other requests can go on meanwhile.
    for (const client::FoundHost& host : client::discover(*socket)) found.push_back({host.address.text(), host.name});
  }
  {
    std::lock_guard lock(state->mutex);
    // The list is replaced and not merged: without a socket, or when nobody answers, the earlier
    // hosts disappear.
    state->state.hosts = std::move(found);
  }
  return state_reply(state);
}

Reply unpair(const StatePtr& state, const Form& form) {
  // An id that does not parse leaves the key file untouched.
  if (const auto id = text::parse_u64(field(form, "id"))) {
    proto::KeyMap keys = proto::load_keys("paired.txt");
    keys.erase(*id);
    proto::save_keys("paired.txt", keys);
  }
  return state_reply(state);
}

Reply update(const StatePtr& state, const Form&) {
  // Applying an update can take far longer than a request, so the thread keeps its own StatePtr
  // and the reply does not wait for the outcome.
  std::thread([state] {
    const auto client = cloud::get();
    if (!client) return;
    // It reports through update::STATUS, which the state document shows.
    (void)update::apply(*client, [&state] {
      stop_child(state, Role::Player);
      stop_child(state, Role::Host);
      tray::remove();
    });
  }).detach();
  // Gives the thread a chance to set its first status before the state document is built.
  wait(200ms);
  return state_reply(state);
}

Reply cloud_reply(const StatePtr& state, const Form& form) {
  // The action runs without the mutex, which is taken only to build the reply. A failure is still
  // a 200 reply: its message goes in "error", beside the state, and "error" is empty on success.
  const Status done = cloud_action(state, form);
  const std::string error = done ? std::string() : done.error().message;
  std::lock_guard lock(state->mutex);
  return reply("200 OK", JSON, fmt::format(R"({{"error":"{}","state":{}}})", esc(error), state_json(state->state)));
}

Reply install(const StatePtr& state, const Form&) {
  const auto installed = seams::install_with_desktop();
  if (!installed) {
    return reply("200 OK", JSON, fmt::format(R"({{"installed":false,"error":"{}"}})", esc(installed.error().message)));
  }
  // The reply goes out first; then the installed copy takes over, waiting for our port to free.
  // It is started before anything is given up: a copy that cannot start leaves this one running.
  std::thread([state, program = *installed] {
    wait(300ms);
    if (!update::start_handed_over(program)) return;
    // The exit below runs no cleanup, so the children and the tray icon are dealt with by hand
    // first.
    stop_child(state, Role::Player);
    stop_child(state, Role::Host);
    tray::remove();
    wait(200ms);
    // Connection threads may still run: no static destructors under their feet.
    std::_Exit(0);
  }).detach();
  return reply("200 OK", JSON, R"({"installed":true})");
}

Reply page(const StatePtr&, const Form&) {
  Reply page = reply("200 OK", "text/html; charset=utf-8", std::string(assets::page()));
  // Marks the page as one that must not be shown inside another page's frame; the other handlers
  // here leave the default framing.
  page.framing = Framing::Denied;
  return page;
}

Reply play(const StatePtr& state, const Form& form) {
  const auto args = play_args(form);
  if (args) {
    (void)restart(state, Role::Player, *args);
  } else {
    // Bad arguments still end the running player, and their message becomes the play error. The
    // start lock comes first, and the state's mutex is taken only after stop_child has returned;
    // keep that order.
    const auto lock = lock_start(Role::Player);
    stop_child(state, Role::Player);
    std::lock_guard state_lock(state->mutex);
    state->state.play.error = args.error().message;
  }
  return state_reply(state);
}

// For commands without form fields: runs the step, then answers with the state it left. The step
// must have released the state's mutex when it returns.
Reply stateful(const StatePtr& state, const std::function<void(const StatePtr&)>& step) {
  step(state);
  return state_reply(state);
}

using Routes = std::map<std::string, Handler, std::less<>>;

// Never destroyed: detached connection threads and window workers may still route at exit.
const Routes& get_routes() {
  static const Routes& routes = *new Routes{
      {"/", page},
      {"/index.html", page},
      {"/intro.mp4", [](const StatePtr&, const Form&) { return reply("200 OK", "video/mp4", std::string(assets::intro())); }},
      {"/api/state",
       [](const StatePtr& state, const Form&) {
         // Of all the routes, only this one records the time, so a state document returned by a
         // command does not count as a poll.
         LAST_POLL = proto::now_us();
         return state_reply(state);
       }},
      {"/api/state-unused", [](const StatePtr& state, const Form&) { return state_reply(state); }},
      {"/api/windows", [](const StatePtr&, const Form&) { return reply("200 OK", JSON, windows_json()); }},
  };
  return routes;
}

const Routes& post_routes() {
  static const Routes& routes = *new Routes{
      {"/api/show",
       [](const StatePtr&, const Form&) {
         // A second start that finds the port taken posts here, which brings up the window of the
         // process already running.
         native::show();
         return reply("200 OK", "text/plain", "ok");
       }},
      {"/api/host/start",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) { (void)start_unless_running(s, Role::Host, HOST_ARGS); });
       }},
      {"/api/host/stop",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) { stop_child(s, Role::Host); });
       }},
      {"/api/pin/new",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) {
           // A stopped host stays stopped; the pause is taken only when restart returns true.
           if (restart(s, Role::Host, HOST_ARGS, When::OnlyIfRunning)) wait(400ms);
         });
       }},
      {"/api/link", link},
      {"/api/play", play},
      {"/api/play/stop",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) { stop_child(s, Role::Player); });
       }},
      {"/api/guest", guest},
      {"/api/share", share},
      {"/api/offer", offer_again},
      {"/api/offer_dismiss",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) {
           std::lock_guard lock(s->mutex);
           s->state.offer.clear();
         });
       }},
      {"/api/settings", change_settings},
      {"/api/discover", discover},
      {"/api/unpair", unpair},
      {"/api/cloud", cloud_reply},
      {"/api/update", update},
      {"/api/install", install},
  };
  return routes;
}

}  // namespace

// Locks the mutex itself, so a handler must have let go of it before calling.
Reply state_reply(const StatePtr& state) {
  std::lock_guard lock(state->mutex);
  return reply("200 OK", JSON, state_json(state->state));
}

Reply route(const StatePtr& state, const std::string& method, const std::string& path, const std::string& body) {
  // Other methods get no table and end in the 404, as does a path that exists only under the other
  // method.
  const auto* routes = method == "GET" ? &get_routes() : method == "POST" ? &post_routes() : nullptr;
  if (routes) {
    if (const auto found = routes->find(path); found != routes->end()) return found->second(state, form(body));
  }
  return reply("404 Not Found", "text/plain", "not found");
}

}  // namespace zepa::ui
