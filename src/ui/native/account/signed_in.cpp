// The signed-in page: devices, e-mail, authenticator (with its QR code) and account deletion.
#include <algorithm>

#include "core/text.hpp"
#include "ui/native/account/account.hpp"
#include "ui/native/account/parts.hpp"
#include "ui/qr/qr.hpp"

namespace zepa::ui::native {

KeyLines key_lines(std::string_view secret) {
  KeyLines lines;
  // A key of 22 characters fills the first line with groups 0 to 3 (16 characters) and puts a
  // group of four and one of two on the second; substr cuts the last one short by itself. An empty
  // key leaves both lines empty.
  for (std::size_t at = 0, group = 0; at < secret.size(); at += 4, ++group) {
    std::string& line = group < 4 ? lines.first : lines.second;
    if (!line.empty()) line += ' ';
    line += secret.substr(at, 4);
  }
  return lines;
}

void draw_qr(App& app, R square, std::string_view text) {
  app.fill(square, 10, rgb(0xFFFFFF));
  const auto matrix = ui::qr::encode(text);
  if (!matrix) return;
  // The primitives mirror every rectangle in Arabic; the modules are placed so that, once
  // mirrored, the code reads the same as in English.
  const float module = 148.0f / static_cast<float>(matrix->size), size = module + 0.4f;  // overlap: no seams
  for (int y = 0; y < matrix->size; ++y) {
    for (int x = 0; x < matrix->size; ++x) {
      if (!matrix->at(x, y)) continue;
      // The code fills 148 of the 168, with 10 left white on each side. At 37 modules a step is 4
      // and each module is drawn 4.4 wide.
      const float from_left = 10 + static_cast<float>(x) * module;
      // For the first column of those 37 in Arabic the offset is 168 - 10 - 4.4 = 153.6, so it
      // ends 10 short of the square's right edge; mirrored, it starts 10 from the left edge.
      const float layout_x = app.arabic ? square.x + square.w - from_left - size : square.x + from_left;
      app.fill({layout_x, square.y + 10 + static_cast<float>(y) * module, size, size}, 0, rgb(0x000000));
    }
  }
}

namespace account {
namespace {

void devices(App& app, const Json& view, Column c, float& y) {
  label(app, app.t("myDevices"), c.x, 206, c.w);
  // Set ahead of the early return: the caller's y starts at 0, and the e-mail section continues
  // from here when there is no list.
  y = 230;
  const auto list = view.is_object() ? view.find("devices") : Json::const_iterator{};
  if (!view.is_object() || list == view.end() || !list->is_array()) return;
  const std::string user = s(view, "user");
  for (const Json& device : *list) {
    // Only rows that fit whole are drawn. At a height of 600 the limit is 560, so rows start at
    // 230 to 480, six in all; a seventh at 530 would end at 574.
    if (y + 44 > app.height - 40) break;
    const bool online = b(device, "online");
    app.fill({c.x, y, c.w, 44}, 12, app.palette.inset);
    app.circle({c.x + 16, y + 22}, 5, online ? app.palette.accent : app.palette.dim);
    app.text(s(device, "name"), {c.x + 30, y + 4, c.w - 160, 20}, 13, 700, app.palette.text, Align::Start,
             Direction::LeftToRight);
    std::string tags;
    if (b(device, "this")) tags = app.t("thisDevice");
    // The dot goes in only between two tags, so a trusted device that is not this one shows no
    // leading separator.
    if (b(device, "trusted")) tags += (tags.empty() ? "" : " \xC2\xB7 ") + app.t("trusted");
    app.text(tags, {c.x + 30, y + 22, c.w - 160, 16}, 11, 500, app.palette.muted);
    if (!b(device, "this") && online) {
      const std::string id = s(device, "id");
      app.button(c.x + c.w - 96, y + 7, 90, 30, app.t("connectMine"), Style::Accent, act::ConnectDevice{user, id});
      // The games button needs a list with something in it. It ends 146 - 44 = 102 from the right
      // edge, 6 before the connect button, which starts at 96.
      const auto games = device.is_object() ? device.find("games") : Json::const_iterator{};
      if (device.is_object() && games != device.end() && games->is_array() && !games->empty())
        app.button(c.x + c.w - 146, y + 7, 44, 30, "\xF0\x9F\x8E\xAE", Style::Plain, act::OpenDeviceGames{id});
    }
    y += 50;
  }
}

void email(App& app, const Json& cloud, const Json& view, Column c, float& y) {
  y += 6;
  label(app, app.t("email"), c.x, y, c.w);
  y += 24;
  // A pending mail step goes first and hides an address already on file until it ends; mail_box
  // shows the error itself.
  if (present(cloud, "mail")) {
    mail_box(app, cloud, c.x, y, c.w);
  } else if (view.is_object() && view.contains("email") && view["email"].is_string()) {
    app.fill({c.x, y, c.w, 40}, 12, app.palette.inset);
    app.text(view["email"].get<std::string>() + "  \xE2\x9C\x93", {c.x + 14, y, c.w - 28, 40}, 13, 600,
             app.palette.text, Align::Start, Direction::LeftToRight);
    y += 52;
  } else {
    y += app.para(app.t("emailNone"), {c.x, y, c.w, 40}, 12, app.palette.muted) + 8;
    const std::string add = app.t("emailAdd");
    const float bw = app.measure(add, 13, 700) + 30;
    app.field(field::EMAIL, {c.x, y, c.w - bw - 10, 38});
    app.button(c.x + c.w - bw, y + 2, bw, 34, add, Style::Accent, act::ChangeEmail{});
    y += 50;
    if (const auto used = error_paragraph(app, cloud, {c.x, y, c.w, 60}, 12)) y += *used + 6;
  }
}

void authenticator(App& app, const Json& cloud, const Json& view, Column c, float& y) {
  label(app, app.t("totpTitle"), c.x, y, c.w);
  y += 24;
  const Json* setup = present(cloud, "totp_setup");
  // A setup in progress takes the place of the on and off rows below, but only once it holds a uri
  // string to draw.
  if (setup && setup->is_object() && setup->contains("uri") && (*setup)["uri"].is_string()) {
    draw_qr(app, {c.x, y, 168, 168}, (*setup)["uri"].get<std::string>());
    const float x = c.x + 184, w = c.w - 184;
    // Capping the height at 90 keeps the key beside the code: its lines end at most at 90 + 8 + 56
    // = 154 of the 168, however long the translation.
    const float key_y = y + std::min(app.para(app.t("totpScan"), {x, y, w, 90}, 12, app.palette.muted), 90.0f) + 8;
    app.text(app.t("key"), {x, key_y, w, 18}, 11.5f, 600, app.palette.muted);
    const KeyLines lines = key_lines(s(*setup, "secret"));
    app.text(lines.first, {x, key_y + 16, w, 20}, 12.5f, 700, app.palette.text, Align::Start, Direction::LeftToRight);
    app.text(lines.second, {x, key_y + 36, w, 20}, 12.5f, 700, app.palette.text, Align::Start,
             Direction::LeftToRight);
    label(app, app.t("totpField"), c.x, y + 182, c.w);
    const float row = y + 202;
    const std::string confirm = app.t("totpConfirm"), cancel = app.t("cancel");
    // Laid out from the right edge: with 70 for cancel and 90 for confirm in a column of 460, the
    // field gets 284, confirm runs from 292 to 382 and cancel from 390.
    const float cw1 = app.measure(cancel, 13, 700) + 26, cw2 = app.measure(confirm, 13, 700) + 30;
    app.field(field::CODE, {c.x, row, c.w - cw1 - cw2 - 16, 40});
    app.button(c.x + c.w - cw1 - cw2 - 8, row + 3, cw2, 34, confirm, Style::Accent, act::TwoStep{"confirm"});
    app.button(c.x + c.w - cw1, row + 3, cw1, 34, cancel, Style::Plain, act::TwoStep{"cancel"});
    y = row + 52;
  } else if (b(view, "totp")) {
    const std::string off = app.t("totpDisable");
    const float bw = app.measure(off, 13, 700) + 26;
    const float used = app.para(app.t("totpOn"), {c.x, y, c.w - 150 - bw, 50}, 12.5f, app.palette.text);
    app.field(field::CODE, {c.x + c.w - bw - 140, y - 4, 130, 38});
    app.button(c.x + c.w - bw, y - 2, bw, 34, off, Style::Danger, act::TwoStep{"off"});
    // At least 36, so that after a one-line text the next section still starts below the field,
    // which ends at y + 34.
    y += std::max(used, 36.0f) + 12;
  } else {
    const std::string on = app.t("totpEnable");
    const float bw = app.measure(on, 13, 700) + 30;
    const float used = app.para(app.t("totpOff"), {c.x, y, c.w - bw - 16, 50}, 12.5f, app.palette.muted);
    app.button(c.x + c.w - bw, y, bw, 34, on, Style::Accent, act::TwoStep{"setup"});
    y += std::max(used, 36.0f) + 12;
  }
  if (setup)
    if (const auto used = error_paragraph(app, cloud, {c.x, y, c.w, 60}, 12)) y += *used + 8;
}

void deletion(App& app, const Json& view, Column c, float y) {
  const std::string title = app.t("deleteAccount");
  // Deleting takes two steps: this button only asks for the panel, mode 1, and the panel's cancel
  // asks for mode 0 again.
  if (app.account_mode != 1) {
    app.button(c.x, y, app.measure(title, 13, 700) + 26, 32, title, Style::Quiet, act::AccountPanel{1});
    if (app.height - 30 > y + 90) privacy_note(app, {c.x, y + 48, c.w, 60});
    return;
  }
  const bool totp = b(view, "totp");
  const std::string warning = app.t("deleteWarn");
  // Measured ahead of drawing, since the tinted ground has to lie under the text yet grow with it.
  // Width and size must match the para call below, or the ground no longer fits.
  const float warning_h =
      app.canvas().paragraph_height(warning, c.w - 28, app.format(12, 400, Align::Start, Direction::Interface, true))
          .value_or(16.8f);
  // 158 covers 36 above the warning, 10 below it, 58 for the password, 6 of space, 34 for the
  // buttons and a margin of 14. The code field moves the buttons down by 68 against the 62 added
  // here, which leaves a margin of 8.
  app.fill({c.x, y, c.w, 158 + warning_h + (totp ? 62.0f : 0.0f)}, 14, with_alpha(app.palette.danger, 0.08f));
  app.text(title, {c.x + 14, y + 12, c.w - 28, 22}, 15, 700, app.palette.danger);
  app.para(warning, {c.x + 14, y + 36, c.w - 28, warning_h}, 12, app.palette.text);
  float at = y + 36 + warning_h + 10;
  label(app, app.t("deletePass"), c.x + 14, at, c.w - 28);
  app.field(field::PASSWORD, {c.x + 14, at + 20, c.w - 28, 38});
  at += 58;
  if (totp) {
    at += 10;
    label(app, app.t("totpField"), c.x + 14, at, c.w - 28);
    // A field of its own, because the authenticator section above can show CODE in the same frame.
    app.field(field::DELETE_CODE, {c.x + 14, at + 20, 160, 38});
    at += 58;
  }
  at += 6;
  const std::string go = app.t("deleteGo"), cancel = app.t("cancel");
  const float w = app.button(c.x + 14, at, app.measure(go, 13, 700) + 30, 34, go, Style::Danger, act::DeleteAccount{});
  app.button(c.x + 14 + w + 8, at, app.measure(cancel, 13, 700) + 26, 34, cancel, Style::Plain, act::AccountPanel{0});
}

}  // namespace

void signed_in_page(App& app, const Json& cloud) {
  const Column c = column(app);
  const Json none;
  const Json& view = cloud.is_object() && cloud.contains("view") ? cloud["view"] : none;
  const std::string user = s(view, "user");
  app.circle({c.x + 22, 164}, 22, app.palette.accent);
  app.text(text::upper(text::first_character(user)), {c.x, 142, 44, 44}, 18, 800, app.palette.on_accent,
           Align::Centre, Direction::LeftToRight);
  app.text(user, {c.x + 56, 142, c.w - 160, 44}, 18, 700, app.palette.text, Align::Start, Direction::LeftToRight);
  app.button(c.x + c.w - 100, 148, 100, 34, app.t("signOut"), Style::Danger, act::SignOut{});
  // One y runs through the sections in this order: devices sets it, the next two move it past
  // their content, and deletion, the last, takes it by value.
  float y = 0;
  devices(app, view, c, y);
  email(app, cloud, view, c, y);
  authenticator(app, cloud, view, c, y);
  deletion(app, view, c, y);
}

}  // namespace account
}  // namespace zepa::ui::native
