/*
 * Turns the shared state into the JSON document the window draws from, and brings reports from
 * other threads back to it. Each snapshot writes the state out under its lock, takes the one-shot
 * flags and a history sample, then parses and stores the document only if its text changed.
 * Commands go the other way: post sends a form body through ROUTE_CALL and reads the reply with
 * the same lenient parser.
 */
#include "ui/native/snapshot.hpp"

#include <chrono>

#include "core/text.hpp"
#include "proto/util.hpp"
#include "ui/native/native.hpp"
#include "ui/route.hpp"

namespace zepa::ui::native {
namespace {

constexpr int MAX_DEPTH = 64;
constexpr std::uint32_t LIGHT_FIELD_BG = 0xE3E5D9, LIGHT_FIELD_FG = 0x15170F;
constexpr std::uint32_t DARK_FIELD_BG = 0x0D0D0D, DARK_FIELD_FG = 0xF2F2EA;

float number_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<float>() : 0.0f;
}

void push_sample(std::vector<float>& history, float value) {
  history.push_back(value);
  if (history.size() > HISTORY) history.erase(history.begin());
}

// Runs before snapshot replaces app.data, so a sample comes from the document stored earlier. It
// is reached even when the text is unchanged, so a steady rate still adds points.
void sample_history(App& app) {
  const Instant now = app.now();
  if (now - app.sampled < std::chrono::seconds(1)) return;
  app.sampled = now;
  const Json& play = member(app.data, "play");
  const Json& host = member(app.data, "host");
  const Json& connected = member(play, "connected");
  if (connected.is_boolean() && connected.get<bool>()) {
    push_sample(app.fps_hist, number_member(play, "now_fps"));
    push_sample(app.mbps_hist, number_member(play, "mbps"));
  } else if (!s(host, "client").empty()) {
    push_sample(app.fps_hist, number_member(host, "out_fps"));
    push_sample(app.mbps_hist, number_member(host, "mbps"));
  } else {
    // Neither side is streaming, so the old curve goes and the next stream starts from an empty
    // one.
    app.fps_hist.clear();
    app.mbps_hist.clear();
  }
}

}  // namespace

Note& NOTE = *new Note;
std::atomic<bool>& GO_MAIN = *new std::atomic<bool>(false);
std::atomic<bool>& SCAN_DONE = *new std::atomic<bool>(false);
std::atomic<bool>& ACCOUNT_RESET = *new std::atomic<bool>(false);

Json parse_lenient(std::string_view text) {
  const std::string clean = text::utf8_lenient(text);
  if (!text::json_depth_within(clean, MAX_DEPTH)) return nullptr;
  Json value = Json::parse(clean, nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

bool snapshot(App& app) {
  std::string text;
  {
    std::lock_guard lock(app.state->mutex);
    text = state_json(app.state->state);
  }
  if (SCAN_DONE.exchange(false)) app.scanning = false;
  // The exchange comes first, so the flag is used up in any view and cannot move the window later.
  if (GO_MAIN.exchange(false) && app.view == 1) app.view = 0;
  if (ACCOUNT_RESET.exchange(false)) app.account_mode = 0;
  if (app.os.window->visible()) LAST_POLL.store(proto::now_us());
  sample_history(app);
  if (text == app.json) return false;
  app.data = parse_lenient(text);
  // Stored even when the parse gave null, so the same unreadable text is not parsed again on the
  // next call.
  app.json = std::move(text);
  const bool light = s(member(app.data, "settings"), "theme") == "light";
  const std::uint32_t bg = light ? LIGHT_FIELD_BG : DARK_FIELD_BG, fg = light ? LIGHT_FIELD_FG : DARK_FIELD_FG;
  if (bg != app.edit_bg || fg != app.edit_fg) {
    app.edit_bg = bg;
    app.edit_fg = fg;
    app.os.fields->set_colours(bg, fg);
  }
  return true;
}

// Only the body of the route's answer is kept, so a caller sees a failure only through what the
// body says.
RouteCall ROUTE_CALL = [](const StatePtr& state, std::string_view method, const std::string& path,
                          const std::string& body) { return route(state, std::string(method), path, body).body; };

Json post(const StatePtr& state, const std::string& path, const std::string& body) {
  return parse_lenient(ROUTE_CALL(state, "POST", path, body));
}

void note(std::string text, Kind kind) {
  {
    std::lock_guard lock(NOTE.mutex);
    NOTE.text = std::move(text);
    NOTE.kind = kind;
  }
  refresh_soon();
}

}  // namespace zepa::ui::native
