#include "ui/native/settings/rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "ui/native/focus.hpp"
#include "ui/native/view_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test_views::document;
using test_views::op_of;
using test_views::shows;
using test_views::View;

json draw_tab(View& v, std::size_t tab, const json& state) {
  v.app.view = 2;
  v.app.tab = tab;
  return v.draw([&](App& app) { settings_rows(app, state, ROWS_TOP); });
}

const json* hit_of(const json& frame, int act, const std::string& member, const json& value) {
  for (const json& hit : frame["hits"])
    if (hit["act"] == act && hit.value(member, json()) == value) return &hit;
  return nullptr;
}

// Every control a tab offers, as (Act number, the payload member naming it).
std::set<std::pair<int, std::string>> controls_of(std::size_t tab, const json& state) {
  std::set<std::pair<int, std::string>> out;
  for (const Row& row : rows(tab)) {
    switch (row.kind) {
      case RowKind::Toggle: out.insert({47, row.key}); break;
      case RowKind::Choice: out.insert({48, row.key}); break;
      case RowKind::Field: out.insert({52, std::to_string(row.field)}); break;
      case RowKind::Accent:
        for (const auto swatch : SWATCHES) out.insert({49, std::string(swatch)});
        break;
      case RowKind::Button: out.insert({static_cast<int>(number(*row.act)), ""}); break;
      case RowKind::Paired:
        for (const json& device : state["paired"]) out.insert({51, device.value("id", "")});
        break;
    }
  }
  return out;
}

std::pair<int, std::string> control_of(const json& hit) {
  const int act = hit["act"];
  switch (act) {
    case 47:
    case 48: return {act, hit["key"]};
    case 49: return {act, hit["value"]};
    case 51: return {act, hit["id"]};
    case 52: return {act, std::to_string(hit["field"].get<int>())};
    default: return {act, ""};
  }
}

TEST(SettingsRows, TablesAsData) {
  EXPECT_EQ(rows(0).size(), 4u);
  EXPECT_EQ(rows(1).size(), 10u);
  EXPECT_EQ(rows(2).size(), 12u);
  EXPECT_EQ(rows(3).size(), 12u);
  EXPECT_EQ(rows(7).back().kind, RowKind::Paired);  // any other tab is the devices tab
  const Row accent = rows(0)[0];
  EXPECT_EQ(accent.kind, RowKind::Accent);
  EXPECT_EQ(accent.label, "accent");
  EXPECT_EQ(accent.description, "accentD");
  for (std::size_t i = 7; i < 10; ++i) EXPECT_TRUE(rows(1)[i].description.empty()) << i;
  const Row drivers = rows(3)[10];
  EXPECT_EQ(drivers.caption, "installNow");
  EXPECT_EQ(*drivers.act, Act{act::InstallDrivers{}});
  EXPECT_EQ(*rows(3)[9].act, Act{act::NewPin{}});
  // The choice popup finds a setting's options on whichever tab it lives.
  const auto hold = row_of("quit_hold");
  ASSERT_TRUE(hold);
  ASSERT_EQ(hold->options.size(), 3u);
  EXPECT_EQ(hold->options[1].value, "1000");
  EXPECT_EQ(row_of("fit_pc")->options[0].caption, "@fitAuto");
  EXPECT_EQ(row_of("res")->options[3].caption, "1920x1080");
  EXPECT_FALSE(row_of("gamepad_typo"));
  EXPECT_FALSE(row_of(""));
}

TEST(SettingsRows, ShownValues) {
  const json odd = document("settings.json", "odd");
  View v(false, 1320, 2000);  // tall enough for every row
  const struct {
    std::size_t tab;
    std::string expected;
  } cases[] = {
      {2, "\xE2\x96\xBE  " + v.app.t("auto")},  // res 1600x900 is no option
      {1, "\xE2\x96\xBE  1s"},
      {0, "\xE2\x96\xBE  English"},
      {2, "\xE2\x96\xBE  " + v.app.t("auto")},  // codec vp9: the first option, auto
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_TRUE(shows(draw_tab(v, c.tab, odd), c.expected));
  }
  // Toggles: only exactly "1" is on.
  const json pad = draw_tab(v, 1, odd);
  const auto pill_colour = [&](const std::string& key) {
    const json* hit = hit_of(pad, 47, "key", key);
    EXPECT_TRUE(hit) << key;
    for (const json& op : pad["ops"])
      if (op["op"] == "fill" && hit && op["r"] == (*hit)["r"]) return op["colour"].get<std::string>();
    return std::string();
  };
  EXPECT_EQ(pill_colour("gamepad"), "262626");  // "true"
  EXPECT_EQ(pill_colour("rumble"), "262626");   // "01"
  EXPECT_EQ(pill_colour("swap_ab"), "C9F02E");
  // A foreign accent marks no swatch; one of the nine marks exactly that one.
  const auto marks = [&](const json& state) {
    int rings = 0;
    const json frame = draw_tab(v, 0, state);
    for (const json& op : frame["ops"]) rings += op["op"] == "ellipse" && op["rx"] == 15;
    return rings;
  };
  EXPECT_EQ(marks(odd), 0);
  json chosen = odd;
  chosen["settings"]["accent"] = "4f8cff";
  EXPECT_EQ(marks(chosen), 1);
  chosen["settings"]["accent"] = "4F8CFF";  // compared exactly
  EXPECT_EQ(marks(chosen), 0);
}

TEST(SettingsRows, PairedListAndVersionLine) {
  View v(false, 1320, 2000);
  json frame = draw_tab(v, 3, document("settings.json", "defaults"));
  EXPECT_TRUE(shows(frame, "192.168.1.7"));
  EXPECT_TRUE(shows(frame, v.app.t("device") + " 2"));  // an empty ip
  EXPECT_TRUE(shows(frame, "ZEPA 1.4.2"));
  EXPECT_EQ(op_of(frame, "ZEPA 1.4.2")["format"]["rtl"], false);
  const json* unpair = hit_of(frame, 51, "id", "p3");
  ASSERT_TRUE(unpair);
  EXPECT_EQ((*unpair)["r"][2], 110);
  frame = draw_tab(v, 3, document("settings.json", "odd"));
  EXPECT_TRUE(shows(frame, v.app.t("device") + " 2"));  // no ip at all
  EXPECT_TRUE(hit_of(frame, 51, "id", ""));             // no id: an empty one
  frame = draw_tab(v, 3, document("settings.json", "no_paired"));
  EXPECT_TRUE(shows(frame, v.app.t("noPaired")));
  const auto numbers = test_views::acts(frame);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 51), 0);
  bool caption = false;
  for (const json& op : frame["ops"]) caption |= op.value("text", "") == v.app.t("installNow");
  EXPECT_TRUE(caption);
}

TEST(SettingsRows, AtTheTopTheShortWindowDrawsAsTheRowsFit) {
  // 176 + 68 a row (the fit row's description takes two lines): at 860 high the stream tab's
  // last three toggles start below 804.
  View v(false, 1320, 860);
  const json frame = draw_tab(v, 2, document("settings.json", "defaults"));
  EXPECT_TRUE(hit_of(frame, 47, "key", "mic"));
  EXPECT_FALSE(hit_of(frame, 47, "key", "fullscreen"));
  EXPECT_FALSE(hit_of(frame, 47, "key", "audio"));
  EXPECT_FALSE(hit_of(frame, 47, "key", "overlay"));
  EXPECT_EQ(frame["ops"][1], (json{{"op", "clip"}, {"r", {0, ROWS_BAND_TOP, 1320, 860 - ROWS_BAND_TOP}}}));
  EXPECT_EQ(frame["ops"][2]["r"], json::array({300, 176, 720, 58}));
  // The version line goes only where room remains.
  const json devices = draw_tab(v, 3, document("settings.json", "defaults"));
  EXPECT_FALSE(shows(devices, "ZEPA 1.4.2"));
}

// Both languages, both window sizes, every tab: a fresh view each.
void each_tab_view(const std::function<void(View&, std::size_t tab, float height)>& check) {
  for (const bool arabic : {false, true}) {
    for (const auto& [width, height] : {std::pair{1320.0f, 860.0f}, std::pair{960.0f, 640.0f}}) {
      for (std::size_t tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(testing::Message() << arabic << " " << width << " tab " << tab);
        View v(arabic, width, height);
        check(v, tab, height);
      }
    }
  }
}

TEST(SettingsRows, WheelReachesEveryControlOfEveryTabInBand) {
  const json state = document("settings.json", "defaults");
  each_tab_view([&](View& v, std::size_t tab, float height) {
    std::set<std::pair<int, std::string>> seen;
    bool version = false;
    int notches = 0;
    do {
      const json frame = draw_tab(v, tab, state);
      version |= shows(frame, "ZEPA 1.4.2");
      for (const json& hit : frame["hits"]) {
        EXPECT_GE(hit["r"][1].get<float>(), ROWS_BAND_TOP);  // never under the tabs
        EXPECT_LE(hit["r"][1].get<float>() + hit["r"][3].get<float>(), height);
        seen.insert(control_of(hit));
      }
      ASSERT_LT(++notches, 100);
    } while (scroll_by(v.app, SCROLL_STEP));
    EXPECT_EQ(seen, controls_of(tab, state));
    EXPECT_EQ(version, tab == 3);
    EXPECT_EQ(v.app.scroll.offset > 0, tab != 0);  // the look tab fits
  });
}

TEST(SettingsRows, DownArrowsAloneReachEveryControlOfEveryTab) {
  const json state = document("settings.json", "defaults");
  each_tab_view([&](View& v, std::size_t tab, float) {
    std::set<std::pair<int, std::string>> seen;
    json frame = draw_tab(v, tab, state);
    // Down until the view stops moving: the focus walks down, and at the last hit in
    // sight each press scrolls a step.
    for (int presses = 0; presses < 200; ++presses) {
      for (const json& hit : frame["hits"]) seen.insert(control_of(hit));
      move_focus(v.app, 0, 1);
      frame = draw_tab(v, tab, state);
    }
    EXPECT_EQ(seen, controls_of(tab, state));
    ASSERT_TRUE(v.app.focus);
    EXPECT_LT(*v.app.focus, frame["hits"].size());
    move_focus(v.app, 0, -1);  // and up again: a move that finds a hit does not scroll
    const float offset = v.app.scroll.offset;
    (void)draw_tab(v, tab, state);
    EXPECT_FLOAT_EQ(v.app.scroll.offset, offset);
  });
}

TEST(SettingsRows, ArabicMirrorsEveryHitAndATabChangeStartsAtTheTop) {
  const json state = document("settings.json", "defaults");
  // Tall enough for every row in both languages (the Arabic descriptions wrap differently).
  View en(false, 960, 2000), ar(true, 960, 640);
  ar.app.height = 2000;
  const json left = draw_tab(en, 1, state), right = draw_tab(ar, 1, state);
  ar.app.height = 640;
  ASSERT_EQ(left["hits"].size(), right["hits"].size());
  for (std::size_t i = 0; i < left["hits"].size(); ++i) {
    const json& l = left["hits"][i]["r"];
    const json& r = right["hits"][i]["r"];
    EXPECT_EQ(right["hits"][i]["act"], left["hits"][i]["act"]);
    EXPECT_FLOAT_EQ(r[0].get<float>(), 960 - l[0].get<float>() - l[2].get<float>());
  }
  ASSERT_TRUE(scroll_by(ar.app, SCROLL_STEP));
  (void)draw_tab(ar, 1, state);
  EXPECT_FLOAT_EQ(ar.app.scroll.offset, SCROLL_STEP);
  const json other = draw_tab(ar, 2, state);
  EXPECT_FLOAT_EQ(ar.app.scroll.offset, 0);
  EXPECT_EQ(other["ops"][2]["r"][1], 176);
}

}  // namespace
}  // namespace zepa::ui::native
