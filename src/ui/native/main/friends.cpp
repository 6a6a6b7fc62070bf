/*
 * Draws the account part of the main screen from the state document: the friends card, and a card
 * with tiles for the games of one own device. The friends card is stacked downwards: its helpers
 * take the cursor `c` by reference and leave it below their last row, while `m` is the lowest y a
 * row may reach. The order of the calls therefore decides who gets the room first: requests, then
 * friends, then own devices. games_device chooses the device, and the main screen hands it to
 * games_card.
 */
#include "ui/native/main/friends.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.hpp"
#include "ui/native/covers/covers.hpp"
#include "ui/native/games/games.hpp"
#include "ui/native/main/card.hpp"

namespace zepa::ui::native {
namespace {

// Returns a reference into the document, or to one static empty array when the member is not an
// array, so callers can loop without a check. The fallback is static because a reference to a
// local would dangle, and games_device hands out the address of an element reached this way.
const Json& array_of(const Json& value, std::string_view key) {
  static const Json EMPTY = Json::array();
  const Json& found = member(value, key);
  return found.is_array() ? found : EMPTY;
}

bool own_online(const Json& device) { return !b(device, "this") && b(device, "online"); }

bool has_games(const Json& device) { return !array_of(device, "games").empty(); }

void requests(App& app, const Json& incoming, float ix, float iw, float& c, float m) {
  const Palette& p = app.palette;
  for (const Json& user : incoming) {
    if (c + 44 > m) break;
    const std::string u = user.is_string() ? user.get<std::string>() : std::string();
    app.fill({ix, c, iw, 44}, 12, with_alpha(p.accent, 0.10f));
    const std::string deny = app.t("deny"), accept = app.t("accept");
    const float dw = app.measure(deny, 13, 700) + 26, aw = app.measure(accept, 13, 700) + 26;
    app.button(ix + iw - dw - 6, c + 7, dw, 30, deny, Style::Plain, act::FriendAction{u, "friend_remove"});
    app.button(ix + iw - dw - aw - 12, c + 7, aw, 30, accept, Style::Accent, act::FriendAction{u, "friend_accept"});
    // The text starts 12 in and stops 6 short of the accept button; with the 12 of gaps around the
    // two buttons that makes the 30.
    const float w = iw - dw - aw - 30;
    app.text(u, {ix + 12, c + 4, w, 20}, 13, 700, p.text, Align::Start, Direction::LeftToRight);
    app.text(app.t("wantsFriend"), {ix + 12, c + 22, w, 16}, 11, 500, p.muted);
    c += 50;
  }
}

void friends(App& app, const Json& list, float ix, float iw, float& c, float m) {
  const Palette& p = app.palette;
  for (const Json& f : list) {
    // The 80 kept free is for own_devices. A last friend row has c <= m - 124, the step of 50
    // leaves c <= m - 74, and so own_devices still finds more than the 70 it asks for.
    if (c + 44 > m - 80) break;
    const bool online = b(f, "online");
    app.fill({ix, c, iw, 44}, 12, p.inset);
    app.circle({ix + 16, c + 22}, 5, online ? p.accent : p.dim);
    float bw = 0;
    const Json& devices = array_of(f, "devices");
    // The first online device gets the play button; without one `bw` stays 0 and the name may use
    // the full row.
    const auto device = std::find_if(devices.begin(), devices.end(), [](const Json& d) { return b(d, "online"); });
    if (device != devices.end()) {
      const std::string caption = "\xE2\x96\xB6 " + s(*device, "name");
      bw = std::min(app.measure(caption, 13, 700) + 26, 0.55f * iw);
      app.button(ix + iw - bw - 6, c + 7, bw, 30, caption, Style::Accent,
                 act::ConnectDevice{s(f, "user"), s(*device, "id")});
    }
    app.text(s(f, "user"), {ix + 30, c + 4, iw - bw - 48, 20}, 13, 700, p.text, Align::Start, Direction::LeftToRight);
    app.text(app.t(online ? "online" : "offline"), {ix + 30, c + 22, iw - bw - 48, 16}, 11, 500, p.muted);
    c += 50;
  }
}

void own_devices(App& app, const Json& view, float ix, float iw, float& c, float m) {
  const Palette& p = app.palette;
  const Json& devices = array_of(view, "devices");
  // The heading takes 26 and a row 40, so with more than 70 left at least one row follows the
  // heading.
  if (std::none_of(devices.begin(), devices.end(), own_online) || m - c <= 70) return;
  app.text(app.t("myDevices"), {ix, c + 4, iw, 18}, 12, 600, p.muted);
  c += 26;
  const std::string connect = app.t("connectMine"), games = "\xF0\x9F\x8E\xAE " + app.t("games");
  const float kw = app.measure(connect, 13, 700) + 26, gw = app.measure(games, 13, 700) + 26;
  for (const Json& d : devices) {
    if (!own_online(d)) continue;
    if (c + 40 > m) break;
    app.fill({ix, c, iw, 40}, 12, p.inset);
    const std::string id = s(d, "id");
    app.button(ix + iw - kw - 6, c + 5, kw, 30, connect, Style::Plain, act::ConnectDevice{s(view, "user"), id});
    float name_w = iw - kw - 24;
    if (has_games(d)) {
      app.button(ix + iw - kw - gw - 12, c + 5, gw, 30, games, Style::Accent, act::OpenDeviceGames{id});
      name_w = iw - kw - gw - 30;
    }
    app.text(s(d, "name"), {ix + 12, c, name_w, 40}, 13, 700, p.text, Align::Start, Direction::LeftToRight);
    c += 46;
  }
}

void tile(App& app, const std::string& device, const Json& game, R r) {
  const Palette& p = app.palette;
  const std::string name = s(game, "name");
  std::optional<Image> cover;
  // No Steam id, or no bitmap for it in this frame, leaves `cover` empty and the letter tile is
  // drawn instead.
  if (const auto appid = steam_appid(member(game, "steam"))) cover = cover_bitmap(app, *appid);
  if (cover) {
    draw_cover(app, r, 12, *cover);
  } else {
    app.fill(r, 12, p.inset);
    app.text(text::upper(text::first_character(name)), {r.x, r.y + 0.22f * r.h, r.w, 0.30f * r.h}, 0.22f * r.h, 800,
             p.accent, Align::Centre, Direction::LeftToRight);
  }
  // The strip lies over cover and letter tile alike, so it and the name use fixed colours instead
  // of the palette's.
  app.fill({r.x, r.y + r.h - 40, r.w, 40}, 12, rgb(0x000000, 0.62f));
  app.text(name, {r.x + 8, r.y + r.h - 36, r.w - 16, 32}, 11.5f, 700, rgb(0xFFFFFF), Align::Start,
           has_arabic(name) ? Direction::RightToLeft : Direction::LeftToRight);
  const Act play = act::PlayGame{device, s(game, "id")};
  if (app.hover == play || app.focus_here()) {
    app.stroke(r, 12, p.accent, 2.5f);
  } else {
    app.stroke(r, 12, with_alpha(p.line, 0.6f), 1);
  }
  app.hit(play, r);
}

}  // namespace

// The pointer refers into `state`: use it only while that document is alive and unchanged. A
// device list in the document is ignored unless the status is "on".
const Json* games_device(const Json& state) {
  const Json& cloud = member(state, "cloud");
  if (s(cloud, "status") != "on") return nullptr;
  for (const Json& device : array_of(member(cloud, "view"), "devices"))
    if (own_online(device) && has_games(device)) return &device;
  return nullptr;
}

void friends_card(App& app, const Json& state, R rect) {
  const Palette& p = app.palette;
  const Json& cloud = member(state, "cloud");
  const Json& view = member(cloud, "view");
  const std::string status = s(cloud, "status");
  const bool on = status == "on";
  card_frame(app, rect);
  // Appended rather than "@" + user: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string subtitle = app.t("signInPrompt");
  if (on) subtitle = std::string("@").append(s(view, "user"));
  const float c0 = card_title(app, rect, app.t("friendsTitle"), subtitle, on);
  const float ix = rect.x + 22, iw = rect.w - 44, m = rect.y + rect.h - 12;
  float c = c0;
  if (!on) {
    // Any other status gives no message; "signed-out" is one of these and gets the sign-in button
    // below instead.
    const char* message = status == "offline"      ? "cloudDown"
                          : status == "awaiting"   ? "awaiting"
                          : status == "connecting" ? "cloudConnecting"
                                                   : nullptr;
    if (message) c += app.para(app.t(message), {ix, c, iw, 60}, 12.5f, p.muted) + 12;
    if (status == "signed-out") app.button(ix, c, iw, 44, app.t("signIn"), Style::Accent, act::ShowView{1});
    return;
  }
  const std::string add = app.t("addFriend");
  const float bw = app.measure(add, 13, 700) + 30;
  app.field(field::FRIEND, {ix, c, iw - bw - 8, 38});
  app.button(ix + iw - bw, c + 2, bw, 34, add, Style::Plain, act::AddFriend{});
  c += 50;
  const Json& incoming = array_of(view, "incoming");
  const Json& list = array_of(view, "friends");
  requests(app, incoming, ix, iw, c, m);
  friends(app, list, ix, iw, c, m);
  // Shown only when both lists are empty, so a waiting request also suppresses it.
  if (list.empty() && incoming.empty()) c += app.para(app.t("noFriends"), {ix, c, iw, 40}, 12, p.dim) + 10;
  own_devices(app, view, ix, iw, c, m);
}

void games_card(App& app, const Json& device, float top) {
  const Palette& p = app.palette;
  const float w = app.width;
  card_frame(app, {24, top, w - 48, 200});
  app.text(app.t("gamesOn") + " " + s(device, "name"), {46, top + 14, w - 252, 28}, 17, 700, p.text);
  const std::string all = app.t("allGames") + " \xE2\x80\xBA";
  const float aw = app.measure(all, 13, 700) + 26;
  const std::string id = s(device, "id");
  app.button(w - 46 - aw, top + 12, aw, 30, all, Style::Plain, act::OpenDeviceGames{id});
  constexpr float TH = 136, TW = 102;  // 0.75 x 136 rounded
  // k tiles need k * 102 + (k - 1) * 12 of the inner width w - 92; adding one gap to both sides
  // gives this division. At w = 1000 it is 920 / 114, so 8 tiles, 900 of 908 wide. The minimum of
  // 1 keeps a tile in a narrow window and a negative value away from the unsigned cast.
  const auto k = static_cast<std::size_t>(std::max(1.0f, std::floor((w - 92 + 12) / (TW + 12))));
  const Json& games = array_of(device, "games");
  for (std::size_t i = 0; i < k && i < games.size(); ++i)
    tile(app, id, games[i], {46 + static_cast<float>(i) * (TW + 12), top + 50, TW, TH});
}

}  // namespace zepa::ui::native
