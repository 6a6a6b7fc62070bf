/*
 * Builds each settings tab as a list of `Row` values and draws the current one as cards with a
 * control at the right. `settings_rows` opens the scroll band and walks the list: a row that
 * starts high enough on screen is drawn through `control` or `paired`, and one further down only
 * reports its extent through `reach`. Those extents feed the scroll limit that `scroll_end`
 * stores, so skipped rows still have to be measured. Clicks are registered as Acts next to the
 * drawing, and no setting is changed here.
 */
#include "ui/native/settings/rows.hpp"

#include <algorithm>
#include <cstdlib>

#include "ui/native/scroll.hpp"

namespace zepa::ui::native {
namespace {

Row toggle(std::string key, std::string label, std::string description) {
  return {RowKind::Toggle, std::move(key), std::move(label), std::move(description), {}, 0, std::nullopt, {}};
}

Row choice(std::string key, std::string label, std::string description, std::vector<RowOption> options) {
  return {RowKind::Choice, std::move(key), std::move(label), std::move(description), std::move(options), 0,
          std::nullopt, {}};
}

Row field_row(Field id, std::string label, std::string description) {
  return {RowKind::Field, {}, std::move(label), std::move(description), {}, id, std::nullopt, {}};
}

Row button_row(Act act, std::string label, std::string description, std::string caption_key) {
  return {RowKind::Button, {}, std::move(label), std::move(description), {}, 0, std::move(act), std::move(caption_key)};
}

// Options whose values are their own captions, after an automatic one.
std::vector<RowOption> own_captions(std::string automatic, std::initializer_list<const char*> values) {
  // The empty value comes first, so it serves an empty setting and, through `shown_option`, a
  // value that matches nothing: "45" for fps shows the automatic caption.
  std::vector<RowOption> out{{"", std::move(automatic)}};
  for (const char* value : values) out.push_back({value, value});
  return out;
}

float control_width(const Row& row) {
  switch (row.kind) {
    case RowKind::Toggle: return 60;
    case RowKind::Choice: return 200;
    // This tests a range of ids, so a new field numbered between KEY_QUIT and KEY_MOUSE would get
    // the narrow box too.
    case RowKind::Field: return row.field >= field::KEY_QUIT && row.field <= field::KEY_MOUSE ? 70 : 240;
    // Nine swatches at a pitch of 34 take 306; a longer SWATCHES needs a larger width here.
    case RowKind::Accent: return 306;
    case RowKind::Button: return 120;
    case RowKind::Paired: return 0;
  }
  return 0;
}

// The screen y of a layout y: the Part's limits are the window's, so they hold wherever the
// rows are scrolled to.
float on_screen(const App& app, float y) { return app.band.on ? y - app.band.shift : y; }

// What is laid out but not drawn still counts for how far the rows scroll.
void reach(const App& app, float bottom) {
  // Takes a layout y with the scroll shift still in it, because the limit is worked out from the
  // unscrolled height.
  if (app.band.on) app.band.lowest = std::max(app.band.lowest, bottom);
}

void control(App& app, const Row& row, const Json& settings, float x, float cy) {
  const Palette& p = app.palette;
  switch (row.kind) {
    case RowKind::Toggle: {
      const bool on = s(settings, row.key) == "1";
      // The 46 wide pill sits at the right end of the 60 reserved. The knob's centre stays 13 from
      // either end: 13 when off, 46 - 13 = 33 when on.
      const R pill{x + 60 - 46, cy - 13, 46, 26};
      app.fill(pill, 13, on ? p.accent : p.line);
      app.circle({pill.x + (on ? 33.0f : 13.0f), cy}, 9, on ? p.on_accent : p.muted);
      if (app.focus_here()) app.stroke({pill.x - 3, cy - 16, 52, 32}, 16, p.accent, 2);
      app.hit(act::ToggleSetting{row.key}, pill);
      return;
    }
    case RowKind::Choice: {
      const R box{x, cy - 18, 200, 36};
      const Act act = act::ChooseSetting{row.key};
      app.fill(box, 12, app.hover == act || app.focus_here() ? p.line : p.inset);
      app.stroke(box, 12, p.line, 1);
      app.text("\xE2\x96\xBE  " + caption(app, shown_option(row, s(settings, row.key))), {x + 12, cy - 18, 176, 36}, 13,
               600, p.text);
      app.hit(act, box);
      return;
    }
    case RowKind::Field: app.field(row.field, {x, cy - 20, control_width(row), 40}); return;
    case RowKind::Accent: {
      const std::string current = s(settings, "accent");
      for (std::size_t i = 0; i < SWATCHES.size(); ++i) {
        // Centres run from x + 15 to x + 15 + 34 * 8 = x + 287, which leaves 4 between the 30 wide
        // hit boxes.
        const Point centre{x + 15 + 34 * static_cast<float>(i), cy};
        const std::string swatch(SWATCHES[i]);
        // The mark is a larger disc drawn first, of which the swatch leaves a ring 3 wide. The
        // match is by exact text, so "C9F02E" would mark nothing.
        if (current == swatch) app.circle(centre, 15, p.text);
        app.circle(centre, 12, rgb(static_cast<std::uint32_t>(std::strtoul(swatch.c_str(), nullptr, 16))));
        app.hit(act::SetSetting{swatch, "accent"}, {centre.x - 15, cy - 15, 30, 30});
      }
      return;
    }
    // Dereferences `row.act`, so a row of this kind must carry one, as `button_row` ensures.
    case RowKind::Button: app.button(x, cy - 17, 120, 34, app.t(row.caption), Style::Plain, *row.act); return;
    case RowKind::Paired: return;
  }
}

// Returns the y under the list. Entries below the window are laid out but not drawn, so the
// scroll knows how far the list goes.
float paired(App& app, const Json& data, float cx, float cw, float y) {
  const Palette& p = app.palette;
  app.text(app.t("paired"), {cx + 4, y, cw, 18}, 12, 600, p.muted);
  y += 24;
  const Json& list = member(data, "paired");
  if (!list.is_array() || list.empty()) {
    app.text(app.t("noPaired"), {cx + 4, y, cw, 24}, 12.5f, 500, p.dim);
    return y + 34;
  }
  std::size_t position = 0;
  for (const Json& device : list) {
    ++position;
    // An entry is drawn only if its full 44 fits above a bottom margin of 20: in a window 860
    // high, down to a screen y of 796.
    if (on_screen(app, y) + 44 <= app.height - 20) {
      app.fill({cx, y, cw, 44}, 12, p.inset);
      std::string name = s(device, "ip");
      // The number is the place in the whole list, undrawn entries included, so a third device
      // without an address is numbered 3 however far the list is scrolled.
      if (name.empty()) name = app.t("device") + " " + std::to_string(position);
      app.text(name, {cx + 14, y, cw - 150, 44}, 13, 700, p.text, Align::Start, Direction::LeftToRight);
      app.button(cx + cw - 120, y + 7, 110, 30, app.t("unpair"), Style::Danger, act::Unpair{s(device, "id")});
    }
    // Counted before the step of 50, so the gap of 6 after the last entry adds nothing to the
    // scroll.
    reach(app, y + 44);
    y += 50;
  }
  return y;
}

}  // namespace

std::vector<Row> rows(std::size_t tab) {
  switch (tab) {
    case 0:
      return {
          {RowKind::Accent, "accent", "accent", "accentD", {}, 0, std::nullopt, {}},
          choice("theme", "theme", "themeD", {{"dark", "@dark"}, {"light", "@light"}}),
          choice("lang", "language", "languageD", {{"ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9"},
                                                   {"en", "English"}}),
          field_row(field::NAME, "devName", "devNameD"),
      };
    case 1:
      return {
          toggle("gamepad", "gamepad", "gamepadD"),
          toggle("rumble", "rumble", "rumbleD"),
          toggle("swap_ab", "swapAb", "swapAbD"),
          toggle("swap_xy", "swapXy", "swapXyD"),
          choice("quit_combo", "quitCombo", "quitComboD",
                 {{"start_back_lb_rb", "Start + Back + LB + RB"},
                  {"start_back", "Start + Back"},
                  {"l3_r3", "L3 + R3"},
                  {"lb_rb_l3_r3", "LB + RB + L3 + R3"}}),
          choice("quit_hold", "quitHold", "quitHoldD", {{"500", "0.5s"}, {"1000", "1s"}, {"2000", "2s"}}),
          toggle("capture_keys", "captureKeys", "captureKeysD"),
          field_row(field::KEY_QUIT, "keyQuit", ""),
          field_row(field::KEY_FULL, "keyFull", ""),
          field_row(field::KEY_MOUSE, "keyMouse", ""),
      };
    case 2:
      return {
          choice("res", "resolution", "resD",
                 own_captions("@auto", {"1280x720", "1280x800", "1920x1080", "1920x1200", "2560x1440", "2560x1600",
                                        "3840x2160"})),
          choice("fps", "frames", "fpsD", own_captions("@auto", {"30", "60", "90", "120", "144", "165", "240"})),
          choice("bitrate", "quality", "qualityD",
                 {{"", "@auto"},
                  {"10", "10 Mbps"},
                  {"20", "20 Mbps"},
                  {"30", "30 Mbps"},
                  {"50", "50 Mbps"},
                  {"80", "80 Mbps"},
                  {"120", "120 Mbps"},
                  {"150", "150 Mbps"}}),
          toggle("adaptive", "adaptive", "adaptiveD"),
          choice("codec", "codec", "codecD", {{"auto", "@auto"}, {"hevc", "HEVC"}, {"h264", "H.264"}}),
          toggle("full_color", "full_colorT", "full_colorD"),
          choice("fit_pc", "fitPc", "fitPcD",
                 {{"", "@fitAuto"}, {"virtual", "@fitVirtual"}, {"match", "@fitMatch"}, {"off", "@fitOff"}}),
          toggle("clipboard", "clipboardT", "clipboardD"),
          toggle("mic", "micT", "micD"),
          toggle("fullscreen", "fullscreen", "fullscreenD"),
          toggle("audio", "audio", "audioD"),
          toggle("overlay", "overlay", "overlayD"),
      };
    default:
      // The paired row has to stay last: `settings_rows` leaves its loop there when the list is
      // below the window, and a row after it would be neither measured nor drawn.
      return {
          toggle("autostart_host", "autoHost", "autoHostD"),
          toggle("run_at_login", "atLogin", "atLoginD"),
          toggle("stay_online", "stay_onlineT", "stay_onlineD"),
          toggle("friends_can_join", "friends_can_joinT", "friends_can_joinD"),
          toggle("virtual_display", "virtual_displayT", "virtual_displayD"),
          toggle("match_res", "match_resT", "match_resD"),
          field_row(field::MIC, "mic_deviceT", "mic_deviceD"),
          field_row(field::RELAY, "relay_serverT", "relay_serverD"),
          field_row(field::CLOUD, "cloud_serverT", "cloud_serverD"),
          button_row(act::NewPin{}, "newPin", "newPinD", "newPinBtn"),
          button_row(act::InstallDrivers{}, "driversBtn", "driversBtnD", "installNow"),
          {RowKind::Paired, {}, "paired", {}, {}, 0, std::nullopt, {}},
      };
  }
}

std::optional<Row> row_of(std::string_view key) {
  // Covers the tabs that `rows` tells apart; a further tab needs a higher bound, or its keys are
  // not found here. The match can be moved out because the list is a temporary.
  for (std::size_t tab = 0; tab < 4; ++tab)
    for (Row& row : rows(tab))
      if (!row.key.empty() && row.key == key) return std::move(row);
  return std::nullopt;
}

std::string caption(const App& app, const RowOption& option) {
  // "@dark" looks up "dark" in the dictionary, while "30 Mbps" is shown as it stands in either
  // language.
  if (option.caption.starts_with('@')) return app.t(std::string_view(option.caption).substr(1));
  return option.caption;
}

const RowOption& shown_option(const Row& row, std::string_view value) {
  for (const RowOption& option : row.options)
    if (option.value == value) return option;
  // Needs at least one option, so only choice rows belong here. The result refers into `row`,
  // which must outlive it. A quit_hold of "700" shows the first option, "0.5s".
  return row.options.front();
}

void settings_rows(App& app, const Json& data, float top) {
  const Palette& p = app.palette;
  const Json& settings = member(data, "settings");
  // A window 1320 wide gives cards 720 wide at x 300; one 600 wide gives 552 at x 24.
  const float cw = std::min(app.width - 48, 720.0f), cx = (app.width - cw) / 2;
  // Comes before the loop because `on_screen` and `reach` read the band it sets up.
  scroll_begin(app, ROWS_BAND_TOP);
  float y = top;
  for (const Row& row : rows(app.tab)) {
    // Rows below the window are laid out undrawn: the scroll needs the whole tab's height.
    const bool drawn = on_screen(app, y) <= app.height - 56;
    if (row.kind == RowKind::Paired) {
      if (!drawn) {
        const Json& list = member(data, "paired");
        const std::size_t n = list.is_array() ? list.size() : 0;
        // Must agree with the steps in `paired`. Three entries end at 24 + 50 * 3 - 6 = 168: the
        // third starts at 24 + 100 and is 44 high.
        reach(app, y + 24 + (n == 0 ? 24 : 50 * static_cast<float>(n) - 6));
        break;
      }
      y = paired(app, data, cx, cw, y);
      continue;
    }
    // Takes off 16 of padding on each side and a gap of 16 before the control: an accent row in a
    // 720 card leaves 720 - 32 - 306 - 16 = 366 for text.
    const float width = control_width(row), tw = cw - 32 - width - 16;
    const std::string description = row.description.empty() ? std::string() : app.t(row.description);
    float dh = 0;
    if (!description.empty()) {
      const Format f = app.format(12, 400, Align::Start, Direction::Interface, true);
      // The wrapped height sets the row's height. The width is held to at least 60 for measuring,
      // a failed measurement counts as 16, and 400 is the ceiling.
      dh = std::min(app.canvas().paragraph_height(description, std::max(tw, 60.0f), f).value_or(16), 400.0f);
    }
    // The description starts 32 down and keeps 2 below it. One 16 high gives 50, raised to 58; one
    // 50 high gives 84.
    const float h = std::max(dh + 34, 58.0f);
    if (drawn) {
      app.fill({cx, y, cw, h}, 12, p.card);
      app.stroke({cx, y, cw, h}, 12, p.line, 1);
      app.text(app.t(row.label), {cx + 16, y + 10, tw, 22}, 14, 700, p.text);
      if (!description.empty()) app.para(description, {cx + 16, y + 32, tw, dh}, 12, p.muted);
      control(app, row, settings, cx + cw - 16 - width, y + h / 2);
    } else {
      reach(app, y + h);
    }
    y += h + 10;
  }
  // Counts the version line even when it is not drawn. Where it is the lowest edge, full scroll
  // puts it at a screen y of height - 48, which passes the test below.
  if (app.tab == 3) reach(app, y + 24);
  if (app.tab == 3 && on_screen(app, y) < app.height - 36)
    app.text("ZEPA " + s(member(data, "update"), "current"), {cx, y, cw, 24}, 12, 500, p.dim, Align::Centre,
             Direction::LeftToRight);
  // The loop leaves by `break` and not `return` so that this still runs, storing the new limit and
  // lifting the clip.
  scroll_end(app);
}

}  // namespace zepa::ui::native
