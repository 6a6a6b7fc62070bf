/*
 * Draws the share card as a stack of rows: the sharing switch, the window choice, the invite, the
 * PIN while sharing runs, and the players. share_card moves `c` down row by row; invite() takes it
 * by reference and adds its extra height, player() takes it by value because the loop does the
 * stepping. What is shown comes from the document, and a click sends an Act rather than changing
 * anything here.
 */
#include "ui/native/main/share.hpp"

#include <cstdint>

#include "core/text.hpp"
#include "ui/native/main/card.hpp"

namespace zepa::ui::native {
namespace {

bool is_code(std::string_view invite) { return invite.starts_with("ZEPA-"); }

void invite(App& app, const Json& host, float ix, float iw, float& c) {
  const Palette& p = app.palette;
  const std::string link = s(host, "link");
  if (link.empty()) {
    if (s(host, "link_state") == "starting") {
      app.text(app.t("linkStarting"), {ix, c, iw, 32}, 13, 600, p.muted);
    } else {
      app.button(ix, c, 0, 32, app.t("linkMake"), Style::Plain, act::MakeInvite{});
    }
    return;
  }
  app.fill({ix, c, iw, 40}, 12, p.inset);
  app.stroke({ix, c, iw, 40}, 12, with_alpha(p.accent, 0.5f), 1);
  app.text(invite_shown(link), {ix + 12, c, iw - 24, 40}, 14, 700, p.accent, Align::Start, Direction::LeftToRight);
  float x = ix;
  x += app.button(x, c + 48, 0, 32, app.t("copyCode"), Style::Accent, act::CopyCode{}) + 8;
  if (is_code(link)) x += app.button(x, c + 48, 0, 32, app.t("copyWeb"), Style::Plain, act::CopyWebLink{}) + 8;
  x += app.button(x, c + 48, 0, 32, app.t("linkNew"), Style::Plain, act::RenewInvite{}) + 8;
  app.button(x, c + 48, 0, 32, app.t("linkStop"), Style::Danger, act::StopInvite{});
  // Just the extra height of the link box: the caller adds 42 in every case, which makes 42
  // without a link (32 + 10) and 90 with one (40 + 8 + 32 + 10).
  c += 48;
}

void player(App& app, const Json& guest, float ix, float iw, float c) {
  const Palette& p = app.palette;
  const std::string token = s(guest, "token");
  app.fill({ix, c, iw, 40}, 12, p.inset);
  const std::string kick = app.t("kick");
  const float kw = app.measure(kick, 13, 700) + 26;
  app.button(ix + iw - kw - 6, c + 5, kw, 30, kick, Style::Danger, act::GuestAction{token, "kick"});
  // `member` is the guest's field that is read, `letter` the name the Act sends for the same
  // permission.
  static constexpr struct {
    const char* glyph;
    const char* member;
    const char* letter;
  } PERMISSIONS[] = {{"\xE2\x8C\xA8", "kb", "k"}, {"\xF0\x9F\x96\xB1", "mouse", "m"}, {"\xF0\x9F\x8E\xAE", "pad", "p"}};
  // Three buttons of 36 at steps of 40 span 116, so they end 10 before the kick button; the name's
  // width of iw - kw - 150 ends 6 before them.
  const float x0 = ix + iw - kw - 132;
  for (std::size_t i = 0; i < std::size(PERMISSIONS); ++i) {
    const bool on = b(guest, PERMISSIONS[i].member);
    // The button asks for the opposite of what the player has now.
    app.button(x0 + 40 * static_cast<float>(i), c + 5, 36, 30, PERMISSIONS[i].glyph, on ? Style::Accent : Style::Plain,
               act::GuestPermission{token, PERMISSIONS[i].letter, static_cast<std::uint8_t>(on ? 0 : 1)});
  }
  const std::string name = (b(guest, "net") ? "\xF0\x9F\x8C\x90 " : "") + s(guest, "name");
  app.text(name, {ix + 12, c + 3, iw - kw - 150, 20}, 13, 700, p.text);
  app.text(app.t(b(guest, "owner") ? "owner" : "guest"), {ix + 12, c + 20, iw - kw - 150, 16}, 11, 500, p.muted);
}

}  // namespace

std::string invite_shown(std::string_view invite) {
  if (is_code(invite)) return std::string(invite);
  std::string shown(invite.substr(0, invite.find('#')));
  // Searching from the start again also catches a prefix that a removal has just joined together.
  // 8 is the prefix's length.
  for (std::size_t at; (at = shown.find("https://")) != std::string::npos;) shown.erase(at, 8);
  return shown;
}

std::string pin_shown(std::string_view pin) {
  const std::string_view head = text::first_characters(pin, 3);
  // Three characters are taken, not three bytes; head.size() is in bytes and so is the right
  // offset for the rest.
  return std::string(head) + " " + std::string(pin.substr(head.size()));
}

void share_card(App& app, const Json& state, R rect) {
  const Palette& p = app.palette;
  const Json& host = member(state, "host");
  const Json& settings = member(state, "settings");
  const bool running = b(host, "running");
  const Json& guests_member = member(host, "guests");
  const Json guests = guests_member.is_array() ? guests_member : Json::array();
  const std::size_t n = guests.size();

  card_frame(app, rect);
  std::string subtitle = app.t("shareOff");
  // Players still in the list while sharing is off leave the subtitle at shareOff.
  if (running && n > 0) subtitle = app.t("shareOn") + " \xC2\xB7 " + std::to_string(n) + " " + app.t("sharePlaying");
  if (running && n == 0) subtitle = app.t("shareOn") + " \xC2\xB7 " + app.t("shareWaiting");
  const float ix = rect.x + 22, iw = rect.w - 44;
  float c = card_title(app, rect, app.t("shareTitle"), subtitle, running);

  app.button(ix, c, iw, 46, app.t(running ? "shareStop" : "shareStart"), running ? Style::Plain : Style::Accent,
             act::ToggleSharing{});
  c += 60;
  app.text(app.t("sharing"), {ix, c, iw, 18}, 12, 600, p.muted);
  c += 20;
  std::string target = app.t("whole");
  // An empty share_exe leaves the "whole" text; otherwise the window title shows, cut to 40
  // characters, or share_exe itself when there is no title.
  if (const std::string exe = s(settings, "share_exe"); !exe.empty()) {
    const std::string title = s(settings, "share_title");
    target = title.empty() ? exe : std::string(text::first_characters(title, 40));
  }
  const Act pick = act::PickWindow{};
  app.fill({ix, c, iw, 36}, 12, app.hover == pick || app.focus_here() ? p.line : p.inset);
  app.stroke({ix, c, iw, 36}, 12, p.line, 1);
  app.text("\xE2\x96\xBE  " + target, {ix + 12, c, iw - 24, 36}, 13, 600, p.text);
  app.hit(pick, {ix, c, iw, 36});

  c += 48;
  app.text(app.t("inviteTitle"), {ix, c, iw, 18}, 12, 600, p.muted);
  c += 20;
  invite(app, host, ix, iw, c);
  c += 42;

  // An empty PIN or stopped sharing takes no room: `c` moves on inside the block.
  if (const std::string pin = s(host, "pin"); running && !pin.empty()) {
    const std::string label = app.t("pinLine") + ": ";
    const float lw = app.measure(label, 12, 600);
    app.text(label, {ix, c, lw + 4, 22}, 12, 600, p.muted);
    app.text(pin_shown(pin), {ix + lw + 6, c, 90, 22}, 13, 800, p.text, Align::Start, Direction::LeftToRight);
    c += 30;
  }

  app.text(app.t("players") + "  " + std::to_string(n) + "/4", {ix, c, iw, 18}, 12, 600, p.muted);
  c += 22;
  if (n == 0) {
    app.text(app.t("nobody"), {ix, c, iw, 26}, 12.5f, 500, p.dim);
    return;
  }
  // Ends after four players or at the last row that fits 12 above the card's bottom edge: with the
  // edge at 700, a row at c = 648 is drawn and one at 649 is not.
  for (std::size_t i = 0; i < n && i < 4 && c + 40 <= rect.y + rect.h - 12; ++i) {
    player(app, guests[i], ix, iw, c);
    c += 46;
  }
}

}  // namespace zepa::ui::native
