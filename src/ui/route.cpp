#include "ui/route.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "apps/apps.hpp"
#include "client/session/discover.hpp"
#include "core/text.hpp"
#include "proto/keys.hpp"
#include "proto/socket.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"
#include "ui/native/native.hpp"
#include "ui/seams.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;
using Form = std::map<std::string, std::string>;
using Handler = std::function<Reply(const StatePtr&, const Form&)>;

constexpr std::string_view JSON = "application/json; charset=utf-8";
constexpr std::size_t SHARE_TITLE_CHARACTERS = 120;

// Settings writers of this process load, set and save as one step: two posts at once would
// otherwise each save their own copy and lose the other's change.
std::mutex SETTINGS_WRITE;

void wait(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

std::string field(const Form& form, const std::string& key) {
  const auto found = form.find(key);
  return found == form.end() ? std::string() : found->second;
}

bool host_running(const StatePtr& state) {
  std::lock_guard lock(state->mutex);
  return state->state.host.running;
}

void start_host(const StatePtr& state) {
  if (auto started = seams::spawn_child(state, seams::Child::Host, "host"); !started) {
    std::lock_guard lock(state->mutex);
    state->state.host.error = started.error().message;
  }
}

// Decimal with an optional sign.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = text::parse_u64(text);
  if (!magnitude) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (*magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
}

std::string first_characters(std::string_view utf8, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return std::string(utf8.substr(0, at));
}

Reply link(const StatePtr& state, const Form& form) {
  const std::string action = field(form, "action");
  if (action == "on" || action == "new") {
    if (!host_running(state)) {
      start_host(state);
      wait(400ms);
    }
    seams::host_command(state, "link new");
  } else if (action == "off") {
    seams::host_command(state, "link off");
  }
  wait(150ms);
  return state_reply(state);
}

Reply guest(const StatePtr& state, const Form& form) {
  const std::string token = field(form, "token");
  if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return state_reply(state);
  const std::string action = field(form, "action");
  const char* on = field(form, "on") == "1" ? "1" : "0";
  const std::string kind = field(form, "kind");
  std::string line;
  if (action == "accept" || action == "deny" || action == "kick") {
    line = fmt::format("{} {}", action, token);
  } else if (action == "kbm") {
    line = fmt::format("kbm {} {}", token, on);
  } else if (action == "perm" && (kind == "k" || kind == "m" || kind == "p")) {
    line = fmt::format("perm {} {} {}", token, kind, on);
  }
  if (!line.empty()) {
    seams::host_command(state, line);
    wait(150ms);
  }
  return state_reply(state);
}

Reply share(const StatePtr& state, const Form& form) {
  apps::AppWindow target;  // handle 0: the whole screen
  if (const auto hwnd = parse_i64(field(form, "hwnd")); hwnd && *hwnd != 0) {
    if (auto window = apps::describe_window(*hwnd)) target = std::move(*window);
  }
  {
    std::lock_guard lock(SETTINGS_WRITE);
    settings::Settings settings = settings::Settings::load();
    (void)settings.set("share_exe", target.exe);
    (void)settings.set("share_title", first_characters(target.title, SHARE_TITLE_CHARACTERS));
    settings.save();
  }
  seams::host_command(state, fmt::format("share {} {}", target.hwnd, target.exe));
  return state_reply(state);
}

Reply change_settings(const StatePtr& state, const Form& form) {
  bool was_on = false, now_on = false;
  {
    std::lock_guard lock(SETTINGS_WRITE);
    settings::Settings settings = settings::Settings::load();
    was_on = settings.on("run_at_login");
    for (const auto& [key, value] : form) (void)settings.set(key, value);
    settings.save();
    now_on = settings.on("run_at_login");
  }
  if (was_on != now_on) seams::run_at_login(now_on);
  return state_reply(state);
}

Reply discover(const StatePtr& state, const Form&) {
  std::vector<FoundHost> found;
  if (auto socket = proto::make_socket(0)) {
    for (const client::FoundHost& host : client::discover(*socket)) found.push_back({host.address.text(), host.name});
  }
  {
    std::lock_guard lock(state->mutex);
    state->state.hosts = std::move(found);
  }
  return state_reply(state);
}

Reply unpair(const StatePtr& state, const Form& form) {
  if (const auto id = text::parse_u64(field(form, "id"))) {
    proto::KeyMap keys = proto::load_keys("paired.txt");
    keys.erase(*id);
    proto::save_keys("paired.txt", keys);
  }
  return state_reply(state);
}

Reply update(const StatePtr& state, const Form&) {
  // Without a cloud client there is nothing to fetch the update from.
  wait(200ms);
  return state_reply(state);
}

Reply install(const StatePtr&, const Form&) {
  const auto installed = seams::install_with_desktop();
  if (!installed) {
    return reply("200 OK", JSON, fmt::format(R"({{"installed":false,"error":"{}"}})", esc(installed.error().message)));
  }
  return reply("200 OK", JSON, R"({"installed":true})");
}

Reply page(const StatePtr&, const Form&) {
  Reply page = reply("200 OK", "text/html; charset=utf-8", seams::page());
  page.framing = Framing::Denied;
  return page;
}

Reply stateful(const StatePtr& state, const std::function<void(const StatePtr&)>& step) {
  step(state);
  return state_reply(state);
}

const std::map<std::string, Handler, std::less<>>& get_routes() {
  static const std::map<std::string, Handler, std::less<>> routes{
      {"/", page},
      {"/index.html", page},
      {"/api/state",
       [](const StatePtr& state, const Form&) {
         LAST_POLL = proto::now_us();
         return state_reply(state);
       }},
      {"/api/state-unused", [](const StatePtr& state, const Form&) { return state_reply(state); }},
      {"/api/windows", [](const StatePtr&, const Form&) { return reply("200 OK", JSON, windows_json()); }},
  };
  return routes;
}

const std::map<std::string, Handler, std::less<>>& post_routes() {
  static const std::map<std::string, Handler, std::less<>> routes{
      {"/api/show",
       [](const StatePtr&, const Form&) {
         native::show();
         return reply("200 OK", "text/plain", "ok");
       }},
      {"/api/host/start",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) {
           if (!host_running(s)) start_host(s);
         });
       }},
      {"/api/host/stop",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) { seams::stop_child(s, seams::Child::Host); });
       }},
      {"/api/pin/new",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) {
           if (!host_running(s)) return;
           seams::stop_child(s, seams::Child::Host);
           start_host(s);
           wait(400ms);
         });
       }},
      {"/api/link", link},
      {"/api/play/stop",
       [](const StatePtr& state, const Form&) {
         return stateful(state, [](const StatePtr& s) { seams::stop_child(s, seams::Child::Player); });
       }},
      {"/api/guest", guest},
      {"/api/share", share},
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
      {"/api/update", update},
      {"/api/install", install},
  };
  return routes;
}

}  // namespace

Reply state_reply(const StatePtr& state) {
  std::lock_guard lock(state->mutex);
  return reply("200 OK", JSON, state_json(state->state));
}

Reply route(const StatePtr& state, const std::string& method, const std::string& path, const std::string& body) {
  const auto* routes = method == "GET" ? &get_routes() : method == "POST" ? &post_routes() : nullptr;
  if (routes) {
    if (const auto found = routes->find(path); found != routes->end()) return found->second(state, form(body));
  }
  return reply("404 Not Found", "text/plain", "not found");
}

}  // namespace zepa::ui
