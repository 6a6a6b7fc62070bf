/*
 * Lays out the main screen for a frame from the state document, top to bottom. main_screen passes
 * a running `y` through the notices and the note line, each of which moves it down by what it
 * used, and the rest of the window decides the height of the card row. The games and statistics
 * cards follow below that row. The note comes from the shared NOTE, read under its mutex. The join
 * card switches between a running connection and the address field, and lists the hosts found.
 */
#include "ui/native/main/main.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "ui/native/explain.hpp"
#include "ui/native/main/card.hpp"
#include "ui/native/main/friends.hpp"
#include "ui/native/main/share.hpp"
#include "ui/native/main/stats.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

// `from` must not be empty: it would be found at every position and the loop would not end.
// Stepping over the inserted text keeps a `to` that contains `from` from being replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

void note_line(App& app, float w, float& y) {
  std::string text;
  Kind kind;
  {
    // Text and kind are copied under one lock so that they belong together, and the mutex is free
    // again before any drawing.
    std::lock_guard lock(NOTE.mutex);
    text = NOTE.text;
    kind = NOTE.kind;
  }
  if (text.empty()) return;
  const Palette& p = app.palette;
  const bool problem = kind == Kind::Problem;
  app.fill({24, y, w, 34}, 12, problem ? with_alpha(p.danger, 0.14f) : p.inset);
  app.text(text, {38, y, w - 28, 34}, 12.5f, 600, problem ? p.danger : p.muted);
  y += 44;
}

void hosts_list(App& app, const Json& state, float ix, float iw, float c, float bottom) {
  const Palette& p = app.palette;
  const Json& found = member(state, "hosts");
  const Json hosts = found.is_array() ? found : Json::array();
  if (hosts.empty()) {
    app.text(app.t("noneFound"), {ix, c, iw, 26}, 12.5f, 500, p.dim);
    return;
  }
  const std::string join = app.t("joinBtn") + "  \xE2\x80\xBA";
  for (const Json& entry : hosts) {
    if (c + 44 > bottom - 12) break;
    const std::string address = s(entry, "addr");
    const Act act = act::JoinAddress{address};
    app.fill({ix, c, iw, 44}, 12, app.hover == act || app.focus_here() ? p.line : p.inset);
    app.text(s(entry, "name"), {ix + 14, c + 4, iw - 120, 20}, 13.5f, 700, p.text, Align::Start,
             Direction::LeftToRight);
    // Shown up to the first colon; without one find() gives npos and the whole address is shown.
    // The Act keeps the full text.
    app.text(address.substr(0, address.find(':')), {ix + 14, c + 22, iw - 120, 16}, 11, 500, p.muted, Align::Start,
             Direction::LeftToRight);
    app.text(join, {ix + iw - 100, c, 86, 44}, 13, 700, p.accent, Align::End);
    app.hit(act, {ix, c, iw, 44});
    c += 50;
  }
}

void join_card(App& app, const Json& state, R rect) {
  const Palette& p = app.palette;
  const Json& play = member(state, "play");
  card_frame(app, rect);
  const float ix = rect.x + 22, iw = rect.w - 44;
  float c = card_title(app, rect, app.t("joinTitle"), app.t("joinSub"), b(play, "connected"));
  if (b(play, "running")) {
    app.fill({ix, c, iw, 44}, 14, with_alpha(p.accent, 0.12f));
    std::string status = app.t(b(play, "waiting") ? "waitingOwner" : "joining");
    // Being connected replaces the waiting or joining text: w 1920, h 1080 and fps 59.9 read as
    // 1920x1080 and 59 fps, since whole() cuts.
    if (b(play, "connected"))
      status = fmt::format("{} \xC2\xB7 {}x{} \xC2\xB7 {} fps", app.t("connectedTo"), whole(number(play, "w")),
                           whole(number(play, "h")), whole(number(play, "fps")));
    app.text(status, {ix + 14, c, iw - 28, 44}, 13.5f, 700, p.text);
    c += 54;
    app.button(ix, c, iw, 42, app.t("disconnect"), Style::Danger, act::StopPlaying{});
    c += 56;
  } else {
    app.text(app.t("joinField"), {ix, c, iw, 18}, 12, 600, p.muted);
    c += 20;
    const std::string join = app.t("joinBtn");
    const float bw = app.measure(join, 15, 700) + 44;
    app.field(field::JOIN, {ix, c, iw - bw - 10, 44});
    app.button(ix + iw - bw, c, bw, 44, join, Style::Accent, act::JoinTyped{});
    c += 54;
  }
  // Outside both branches, so an error shows whether or not a connection is running.
  if (const std::string error = s(play, "error"); !error.empty())
    c += app.para(explain(app, error), {ix, c, iw, 60}, 12, p.danger) + 10;
  app.text(app.t("onNetwork"), {ix, c, iw - 90, 18}, 12, 600, p.muted);
  const std::string scan = app.t(app.scanning ? "scanning" : "scan");
  const float sw = app.measure(scan, 13, 700) + 26;
  app.button(ix + iw - sw, c - 6, sw, 30, scan, Style::Plain, act::ScanNetwork{});
  c += 30;
  hosts_list(app, state, ix, iw, c, rect.y + rect.h);
}

}  // namespace

std::vector<Notice> notices_of(const App& app, const Json& state) {
  std::vector<Notice> out;
  const Json& requests = member(member(state, "host"), "requests");
  // One request at a time: the next shows once the first has left the list.
  if (requests.is_array() && !requests.empty()) {
    const Json& first = requests.front();
    const std::string token = s(first, "token");
    out.push_back({(b(first, "net") ? "\xF0\x9F\x8C\x90 " : "") + s(first, "name") + " " + app.t("joinRequest"),
                   {{app.t("accept"), Style::Accent, act::GuestAction{token, "accept"}},
                    {app.t("deny"), Style::Plain, act::GuestAction{token, "deny"}}}});
  }
  const Json& update = member(state, "update");
  if (const std::string available = s(update, "available"); !available.empty()) {
    const std::string state_text = s(update, "state");
    if (state_text == "downloading") {
      // `progress` is a fraction: 0.456 gives 45%. The empty button list leaves nothing to click
      // while the download runs.
      out.push_back({fmt::format("{} {}%", app.t("updating"), whole(number(update, "progress") * 100)), {}});
    } else if (state_text.starts_with("error:")) {
      out.push_back({app.t("updateFailed") + " " + state_text.substr(6),
                     {{app.t("updateNow"), Style::Accent, act::Update{}}}});
    } else {
      out.push_back({replace_all(app.t("updateReady"), "{v}", available),
                     {{app.t("updateNow"), Style::Accent, act::Update{}}}});
    }
  }
  const Json& installed = member(state, "installed");
  // The hint needs an explicit false; a missing or non-boolean member shows nothing.
  if (installed.is_boolean() && !installed.get<bool>() && !app.install_later)
    out.push_back({app.t("installHint"),
                   {{app.t("installNow"), Style::Accent, act::Install{}},
                    {app.t("later"), Style::Plain, act::InstallLater{}}}});
  return out;
}

void notices(App& app, const Notice& notice, float x, float w, float& y, Colour text, Colour accent) {
  app.fill({x, y, w, 46}, 16, with_alpha(accent, 0.12f));
  app.stroke({x, y, w, 46}, 16, with_alpha(accent, 0.5f), 1);
  float e = x + w - 10;
  for (auto button = notice.buttons.rbegin(); button != notice.buttons.rend(); ++button) {
    const float bw = app.measure(button->caption, 13, 700) + 26;
    e -= bw;
    app.button(e, y + 7, bw, 32, button->caption, button->style, button->act);
    e -= 8;
  }
  // After the loop `e` is 8 before the first button, so the text, starting at x + 16, ends 16
  // short of that button. With x = 24, w = 900 and one button of 100, the button is at 814, `e` is
  // 806 and the text runs from 40 to 798.
  const float tw = notice.buttons.empty() ? w - 34 : e - x - 24;
  app.text(notice.text, {x + 16, y, tw, 46}, 13.5f, 600, text);
  y += 56;
}

CardRow card_row(float height, float top, bool games) {
  const float g = games ? 216 : 0;
  // 172 is a gap of 16, the statistics card's 132 and a bottom margin of 24; 216 is a gap of 16
  // and the games card's 200. For height 900, top 68 and games the row gets 444; for height 700 it
  // would be 244, so it stays at 300 and the cards below move down by 56.
  return {g, std::max(300.0f, height - top - 172 - g)};
}

void main_screen(App& app, const Json& state) {
  const float w = app.width - 48;
  float y = 68;
  for (const Notice& notice : notices_of(app, state)) notices(app, notice, 24, w, y, app.palette.text, app.palette.accent);
  note_line(app, w, y);
  const Json* device = games_device(state);
  const CardRow row = card_row(app.height, y, device != nullptr);
  const float cw = (app.width - 80) / 3, b = y + row.h;
  share_card(app, state, {24, y, cw, row.h});
  join_card(app, state, {24 + cw + 16, y, cw, row.h});
  friends_card(app, state, {24 + 2 * (cw + 16), y, cw, row.h});
  if (device) games_card(app, *device, b + 16);
  stats_card(app, state, b + 16 + row.g);
}

}  // namespace zepa::ui::native
