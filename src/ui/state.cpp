/*
 * Builds the JSON documents for the front ends and defines the values that pass between a start
 * and the running control process. state_json combines the caller's State with what it reads
 * afresh on each call: the settings, the pairing files, the cloud client and the update status.
 * Helpers turn each part into a fragment, and one template joins them, so a fragment must be valid
 * JSON for its place. Free text from the state goes through esc before it is put between quotes.
 */
#include "ui/state.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/apps.hpp"
#include "cloud/cloud.hpp"
#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/lookup.hpp"
#include "proto/config.hpp"
#include "proto/keys.hpp"
#include "settings/settings.hpp"
#include "ui/http.hpp"
#include "install/install.hpp"
#include "update/release.hpp"
#include "update/update.hpp"

namespace zepa::ui {

// Filled before run is called and taken by it during the start, once there is a state to act on.
Pending<std::string> PENDING_OFFER;
Pending<Launch> PENDING_LAUNCH;
// The proto::now_us time of the latest /api/state request; 0 until the first one.
std::atomic<std::uint64_t> LAST_POLL{0};
// Set by launch_game before run, for a start that comes from a game shortcut.
std::atomic<bool> START_HIDDEN{false};

namespace {

const char* boolean(bool value) { return value ? "true" : "false"; }

std::uint64_t seconds_since(const std::optional<Instant>& started, bool counting) {
  if (!counting || !started) return 0;
  const auto elapsed = os::MonotonicClock::now() - *started;
  // A start that lies ahead of now gives 0, where the conversion to unsigned would give a huge
  // number. Parts of a second are dropped: 2.9 s gives 2.
  return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

template <class T, class F>
std::string joined(const std::vector<T>& items, F&& one) {
  std::string out;
  for (const T& item : items) {
    // The comma depends on the text so far being non-empty, so the function passed in must not
    // return an empty string for an item.
    if (!out.empty()) out += ',';
    out += one(item);
  }
  return out;
}

// The name from the settings wins, then the computer's name, then a fixed word, so the result is
// not empty just because the setting is.
std::string self_name(const settings::Settings& settings) {
  if (const std::string& name = settings.get("name"); !name.empty()) return name;
  return os::get_env_text("COMPUTERNAME").value_or("ZEPA");
}

// Takes the local address the system would send from towards a private network, which on a PC with
// several adapters picks the one facing it. Without such an address the text is empty.
std::string self_ip() {
  const auto source = os::source_towards({192, 168, 255, 255}, 9);
  return source ? fmt::format("{}.{}.{}.{}", (*source)[0], (*source)[1], (*source)[2], (*source)[3]) : "";
}

// "kbm" is true when either keyboard or mouse is allowed, beside the separate flag for each.
std::string guest_json(const GuestInfo& guest) {
  return fmt::format(R"({{"token":"{}","ip":"{}","name":"{}","kbm":{},"kb":{},"mouse":{},"pad":{},"owner":{},"net":{}}})",
                     esc(guest.token), esc(guest.ip), esc(guest.name), boolean(guest.kb || guest.mouse),
                     boolean(guest.kb), boolean(guest.mouse), boolean(guest.pad), boolean(guest.owner),
                     boolean(guest.net));
}

std::string request_json(const RequestInfo& request) {
  return fmt::format(R"({{"token":"{}","ip":"{}","name":"{}","net":{}}})", esc(request.token), esc(request.ip),
                     esc(request.name), boolean(request.net));
}

std::string host_json(const HostState& host) {
  // Has no braces of its own: it fills the last slot of the template below, so its members
  // continue the same object.
  const std::string rest = fmt::format(
      R"("guests":[{}],"requests":[{}],"target":"{}","link":"{}","link_state":"{}","link_edge":"{}")",
      joined(host.guests, guest_json), joined(host.requests, request_json), esc(host.target), esc(host.link),
      esc(host.link_state), esc(host.link_edge));
  return fmt::format(
      R"({{"running":{},"pin":"{}","client":"{}","w":{},"h":{},"fps":{},"encoder":"{}","out_fps":{},"mbps":{},"error":"{}","elapsed":{},{}}})",
      boolean(host.running), esc(host.pin), esc(host.client), host.w, host.h, host.fps, esc(host.encoder),
      json_float(host.out_fps), json_float(host.mbps), esc(host.error),
      seconds_since(host.started, !host.client.empty()), rest);
}

// The elapsed time depends on connected and not on running, so it stays 0 while the player is
// still trying to connect.
std::string play_json(const PlayState& play) {
  return fmt::format(
      R"({{"running":{},"connected":{},"target":"{}","w":{},"h":{},"fps":{},"now_fps":{},"mbps":{},"latency":{},"decode":{},"net":{},"lost":{},"need_pin":{},"waiting":{},"error":"{}","elapsed":{}}})",
      boolean(play.running), boolean(play.connected), esc(play.target), play.w, play.h, play.fps,
      json_float(play.now_fps), json_float(play.mbps), json_float(play.latency), json_float(play.decode),
      json_float(play.net), play.lost, boolean(play.need_pin), boolean(play.waiting), esc(play.error),
      seconds_since(play.started, play.connected));
}

// Lists the keys that settings::keys() names, in its order; state_json adds the braces around
// them.
std::string settings_json(const settings::Settings& settings) {
  std::string out;
  for (const settings::Key& key : settings::keys()) {
    if (!out.empty()) out += ',';
    out += fmt::format(R"("{}":"{}")", key.name, esc(settings.get(key.name)));
  }
  return out;
}

// "paired_labels.txt": "id ip|since" lines, a later line of an id replacing an earlier one.
std::map<std::string, std::string> pairing_labels() {
  std::map<std::string, std::string> labels;
  const auto file = os::read_file(proto::config_file("paired_labels.txt"));
  if (!file) return labels;
  std::string_view rest = *file;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline gives npos: the line is then the whole rest, and emptying the
    // rest ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Files with CRLF endings would otherwise keep the carriage return at the end of the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    // The line "7 a|90" is stored as "a|90" under "7"; a line without a blank is skipped.
    if (blank != std::string_view::npos) labels[std::string(line.substr(0, blank))] = line.substr(blank + 1);
  }
  return labels;
}

std::string paired_json() {
  // The key file decides who is listed and the labels only add to it: a key without a label still
  // appears, with an empty ip and since 0, and a label without a key does not.
  const auto labels = pairing_labels();
  std::string out;
  for (const auto& [id, key] : proto::load_keys("paired.txt")) {  // a map: ids ascending
    std::string_view ip;
    std::string_view since = "0";
    if (const auto label = labels.find(std::to_string(id)); label != labels.end()) {
      if (const std::size_t bar = label->second.find('|'); bar != std::string::npos) {
        // These views point into the strings of labels, which must stay alive and unchanged until
        // the entry is formatted.
        ip = std::string_view(label->second).substr(0, bar);
        since = std::string_view(label->second).substr(bar + 1);
      }
    }
    if (!out.empty()) out += ',';
    // The id is quoted because a JavaScript number loses digits above 2^53. A since that does not
    // parse becomes 0, so the bare number stays valid JSON.
    out += fmt::format(R"({{"id":"{}","ip":"{}","since":{}}})", id, esc(ip), text::parse_u64(since).value_or(0));
  }
  return out;
}

std::string cloud_json() {
  const std::shared_ptr<cloud::Cloud> client = cloud::get();
  return client ? client->json() : R"({"status":"off"})";
}

std::string update_json() {
  const update::Progress status = update::STATUS.get();
  const nlohmann::json update = {{"available", status.available},
                                 {"current", std::string(update::VERSION)},
                                 {"progress", static_cast<double>(status.progress)},
                                 {"state", status.state}};
  // Bytes that are not valid UTF-8 are replaced; the library's default is to throw, which would
  // cost the whole state document.
  return update.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// JSON has no NaN or infinity, so those become 0. Other values get one decimal: 59.96 becomes
// "60.0".
std::string json_float(float value) { return std::isfinite(value) ? fmt::format("{:.1f}", value) : "0"; }

// The caller holds the state's mutex, so nothing called from here may lock it again.
std::string state_json(const State& state) {
  // Loaded once, so the name under "self" and the values under "settings" come from the same
  // reading.
  const settings::Settings settings = settings::Settings::load();
  const std::string name = self_name(settings);
  const std::string hosts = joined(state.hosts, [](const FoundHost& host) {
    return fmt::format(R"({{"addr":"{}","name":"{}"}})", esc(host.address), esc(host.name));
  });
  const std::string self = fmt::format(R"({{"name":"{}","ip":"{}","port":{}}})", esc(name), self_ip(), proto::port());
  const std::string host = host_json(state.host);
  const std::string play = play_json(state.play);
  const std::string values = settings_json(settings);
  const std::string paired = paired_json();
  const std::string cloud = cloud_json();
  const std::string offer = esc(state.offer);
  const std::string update = update_json();
  const bool installed = install::installed();
  // A doubled brace prints one brace: the settings and the lists get their brackets here, while
  // host, play, cloud and update bring their own.
  return fmt::format(
      R"({{"self":{},"host":{},"play":{},"hosts":[{}],"settings":{{{}}},"paired":[{}],"cloud":{},"offer":"{}","update":{},"installed":{}}})",
      self, host, play, hosts, values, paired, cloud, offer, update, boolean(installed));
}

std::string windows_json() {
  std::string out = "[";
  out += joined(apps::list(), [](const apps::AppWindow& window) {
    // The handle goes out as decimal text, which the share command reads back with parse_i64.
    return fmt::format(R"({{"hwnd":"{}","title":"{}","exe":"{}","w":{},"h":{},"min":{}}})", window.hwnd,
                       esc(window.title), esc(window.exe), window.width, window.height, boolean(window.minimised));
  });
  out += ']';
  return out;
}

}  // namespace zepa::ui
