/*
 * Turns the App record into one frame on the canvas. paint settles language and palette, then
 * draws the header, the selected view and, last, at most one dialog, while the drawing primitives
 * collect the clickable rectangles and the ids of placed fields. place_fields then compares those
 * ids with what the controls were last told and moves, shows or hides them. The order matters:
 * draw_dialog empties both lists, so whatever lies under a dialog can neither be hit nor keep a
 * text field on screen.
 */
#include "ui/native/paint.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/focus.hpp"

namespace zepa::ui::native {
namespace {

// A missing or non-array value counts as 0; size() alone would count the members of an object.
std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }

// Lays the two buttons out from the right edge, each as wide as its measured caption. At width
// 1000 a settings caption 60 wide gives a button of 86 at x 890, and a label 54 wide then gives an
// account button of 100 at x 780.
void header(App& app, const Json& data) {
  const Palette& p = app.palette;
  app.draw_logo({24, 18, 30 * 1.14f, 30}, p.accent);
  app.text("ZEPA", {68, 16, 90, 34}, 22, 800, p.text, Align::Start, Direction::LeftToRight);
  app.text(s(member(data, "self"), "name"), {154, 16, 260, 34}, 13, 500, p.muted);

  const std::string settings_caption = app.view == 2 ? app.t("back") : app.t("settings");
  const float settings_w = app.measure(settings_caption, 13, 700) + 26;
  const float settings_x = app.width - 24 - settings_w;
  // The button toggles: it carries the view to go to, so in view 2 it leads back to 0 and from any
  // other view to 2.
  app.button(settings_x, 16, settings_w, 36, settings_caption, Style::Plain,
             act::ShowView{static_cast<std::uint8_t>(app.view == 2 ? 0 : 2)});

  const Json& cloud = member(data, "cloud");
  const bool on = s(cloud, "status") == "on";
  const Json& user = member(member(cloud, "view"), "user");
  // The user name needs both the status "on" and a string; a signed-in state without a name still
  // shows the sign-in caption.
  const std::string label = on && user.is_string() ? user.get<std::string>() : app.t("signIn");
  const float account_w = app.measure(label, 13, 700) + 46;
  const float account_x = settings_x - 10 - account_w;
  app.button(account_x, 16, account_w, 36, "  " + label, on ? Style::Plain : Style::Accent,
             act::ShowView{static_cast<std::uint8_t>(app.view == 1 ? 0 : 1)});
  // Drawn after the button so that it lies on top, in the room the two leading blanks of the
  // caption leave.
  app.circle({account_x + 16, 34}, 5, on ? p.accent : p.dim);

  const Json& view = member(cloud, "view");
  const std::size_t badge = array_size(member(view, "incoming")) + array_size(member(view, "approvals"));
  if (badge > 0) {
    const Point centre{account_x + account_w - 4, 18};
    app.circle(centre, 9, p.accent);
    app.text(std::to_string(badge), {centre.x - 9, centre.y - 9, 18, 18}, 11, 800, p.on_accent, Align::Centre,
             Direction::LeftToRight);
  }
}

// The column is at most 720 wide and centred: width 1000 gives 720 at x 140, width 600 gives 552
// at x 24.
void settings_frame(App& app, const Json& data) {
  const Palette& p = app.palette;
  const float cw = std::min(app.width - 48, 720.0f), cx = (app.width - cw) / 2;
  app.text(app.t("settings"), {cx, 76, cw, 40}, 26, 700, p.text);
  static constexpr const char* TABS[] = {"tabLook", "tabPad", "tabStream", "tabDevices"};
  float x = cx;
  for (std::size_t k = 0; k < std::size(TABS); ++k) {
    // The requested width is 0, so the step to the next tab has to come from what button returns,
    // plus a gap of 8.
    x += app.button(x, 126, 0, 34, app.t(TABS[k]), k == app.tab ? Style::Accent : Style::Plain,
                    act::SettingsTab{k}) +
         8;
  }
  app.views.settings_rows(app, data, 176);
}

// Describes a dialog without drawing it, so that paint can settle the focus before the first
// button is drawn.
struct Dialog {
  std::string identity;  // kind and what it is about: a new one resets the focus
  std::string title, body, highlight;
  struct Button {
    std::string caption;
    Style style;
    Act act;
  };
  std::vector<Button> buttons;
};

// Picks one dialog by priority: a waiting approval, then a recovery code, then an offer. Only the
// first approval is shown; once it leaves the list the next one has another id, and so another
// identity.
std::optional<Dialog> choose_dialog(const App& app, const Json& data) {
  const Json& cloud = member(data, "cloud");
  const Json& approvals = member(member(cloud, "view"), "approvals");
  if (approvals.is_array() && !approvals.empty()) {
    const Json& first = approvals.front();
    const std::string id = s(first, "id");
    return Dialog{"approval:" + id,
                  app.t("approveTitle"),
                  app.t("approveText"),
                  s(first, "device"),
                  {{app.t("approveAlways"), Style::Accent, act::ApproveDevice{id, "always"}},
                   {app.t("approveOnce"), Style::Plain, act::ApproveDevice{id, "once"}},
                   {app.t("approveDeny"), Style::Danger, act::ApproveDevice{id, "deny"}}}};
  }
  if (const std::string code = s(cloud, "recovery"); !code.empty()) {
    return Dialog{"recovery:" + code,
                  app.t("recoveryTitle"),
                  app.t("recoveryText"),
                  code,
                  {{app.t("copy"), Style::Plain, act::CopyCode{}}, {app.t("savedIt"), Style::Accent, act::RecoverySeen{}}}};
  }
  if (const std::string offer = s(data, "offer"); !offer.empty()) {
    return Dialog{"offer:" + offer,
                  app.t("offerTitle"),
                  app.t("offerText"),
                  offer,
                  {{app.t("offerJoin"), Style::Accent, act::AnswerOffer{true}},
                   {app.t("offerNo"), Style::Plain, act::AnswerOffer{false}}}};
  }
  return std::nullopt;
}

void draw_dialog(App& app, const Dialog& dialog) {
  const Palette& p = app.palette;
  // The hits and fields of the view below are dropped here, before the dialog's own buttons add
  // theirs; place_fields then hides the fields, which would otherwise stay visible over the card.
  app.hits.clear();
  app.placed.clear();
  app.fill({0, 0, app.width, app.height}, 0, rgb(0x000000, 0.6f));
  const float w = std::min(app.width - 40, 460.0f), x = (app.width - w) / 2, y = app.height / 2 - 140;
  app.fill({x, y, w, 280}, 24, p.card);
  app.stroke({x, y, w, 280}, 24, with_alpha(p.accent, 0.6f), 1);
  app.text(dialog.title, {x + 24, y + 20, w - 48, 34}, 20, 700, p.text, Align::Centre);
  app.fill({x + 24, y + 64, w - 48, 46}, 14, p.inset);
  app.text(dialog.highlight, {x + 24, y + 64, w - 48, 46}, 16, 800, p.accent, Align::Centre, Direction::LeftToRight);
  app.para(dialog.body, {x + 24, y + 122, w - 48, 80}, 12.5f, p.muted);
  const auto n = static_cast<float>(dialog.buttons.size());
  // The buttons share the inner width with gaps of 10 between them: on a card 460 wide, two
  // buttons get 201 each and three about 130.7. An empty list would divide by zero; choose_dialog
  // gives two or three.
  const float bw = (w - 48 - 10 * (n - 1)) / n;
  float bx = x + 24;
  for (const Dialog::Button& button : dialog.buttons) {
    app.button(bx, y + 218, bw, 44, button.caption, button.style, button.act);
    bx += bw + 10;
  }
}

// Position and size are each rounded to the nearest pixel, halves away from zero: at scale 1.5, x
// 24 becomes 36 and a width of 101 becomes 152.
PixelRect to_pixels(R r, float scale) {
  return {static_cast<int>(std::lround(r.x * scale)), static_cast<int>(std::lround(r.y * scale)),
          static_cast<int>(std::lround(r.w * scale)), static_cast<int>(std::lround(r.h * scale))};
}

// slot.shown holds what the control was last told, so showing and hiding happen only on a change,
// while a placed field is moved on every frame.
void place_fields(App& app, const Json& data) {
  Fields& controls = *app.os.fields;
  for (auto& [id, slot] : app.fields) {
    const bool placed = std::find(app.placed.begin(), app.placed.end(), id) != app.placed.end();
    if (!placed) {
      if (!slot.shown) continue;
      // Asked before the field is hidden, because hiding takes the caret away and focused() would
      // no longer name it.
      if (is_settings_field(id) && controls.focused() == id) app.hidden_focused.push_back(id);
      controls.set_shown(id, false);
      slot.shown = false;
      continue;
    }
    controls.place(id, to_pixels(slot.r, app.scale));
    if (slot.shown) continue;
    // Settings text is loaded only when the field appears; doing it on each frame would overwrite
    // what the user is typing.
    if (is_settings_field(id)) controls.set_text(id, s(member(data, "settings"), field_rule(id).setting));
    controls.set_shown(id, true);
    slot.shown = true;
  }
}

}  // namespace

// The values fill Palette by position, so their order must match its members.
Palette palette_for(Theme theme, std::uint32_t accent) {
  if (theme == Theme::Light) {
    return {rgb(0xECEEE3), rgb(0xFBFBF7), rgb(0xE3E5D9), rgb(0xD5D8C9), rgb(0x15170F),
            rgb(0x5D6051), rgb(0x9A9D8C), rgb(accent), rgb(0x0B0D05), rgb(0xD9392E)};
  }
  return {rgb(0x0A0A0A), rgb(0x151515), rgb(0x0D0D0D), rgb(0x262626), rgb(0xF2F2EA),
          rgb(0xA9AB9F), rgb(0x5C5E55), rgb(accent), rgb(0x0B0D05), rgb(0xFF5A4F)};
}

// The mask drops the top byte: "+FFC9F02E" and "C9F02E" both give 0xC9F02E.
std::uint32_t parse_accent(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto value = text::parse_hex_u32(text);
  return value ? (*value & 0xFFFFFF) : DEFAULT_ACCENT;
}

void paint(App& app) {
  Canvas& canvas = app.canvas();
  // A copy, so that the references taken from it below stay valid for the whole frame even if
  // app.data is replaced.
  const Json data = app.data;
  const Json& settings = member(data, "settings");
  // Every value but "en", a missing one included, selects Arabic; likewise every theme but "light"
  // gives the dark one.
  app.arabic = s(settings, "lang") != "en";
  ARABIC.store(app.arabic);
  app.palette = palette_for(s(settings, "theme") == "light" ? Theme::Light : Theme::Dark,
                            parse_accent(s(settings, "accent")));
  // Returning before the lists are cleared keeps the hits and fields of the last frame, which is
  // still what the user sees.
  if (!canvas.begin(app.palette.background)) return;
  app.hits.clear();
  app.placed.clear();
  if (SETUP_MODE) {
    app.views.setup(app);
    canvas.end();
    return;
  }
  const auto dialog = choose_dialog(app, data);
  const std::string identity = dialog ? dialog->identity : std::string();
  // A stale index would land on the new dialog's first button ("Always" lets a device in).
  if (identity != app.dialog) {
    // Closing a dialog also lands here, since the identity becomes empty; repaints of the same
    // dialog keep the focus.
    app.focus.reset();
    app.dialog = identity;
  }
  header(app, data);
  scroll_follow(app);
  // An unknown view number leaves just the header and, if there is one, the dialog.
  switch (app.view) {
    case 0: app.views.main(app, data); break;
    case 1:
      scroll_begin(app);
      app.views.account(app, data);
      scroll_end(app);
      break;
    case 2: settings_frame(app, data); break;
    case 3: app.views.games(app, data); break;
    default: break;
  }
  if (dialog) draw_dialog(app, *dialog);
  canvas.end();
  // Runs after the drawing has ended because moving or hiding a control can call focus handlers at
  // once.
  place_fields(app, data);
}

}  // namespace zepa::ui::native
