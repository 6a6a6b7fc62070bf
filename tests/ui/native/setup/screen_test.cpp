/*
 * Draws the setup window onto a recording canvas and checks the drawing operations and the
 * pressable regions that come out. Each test that draws builds a Record by hand, passes it with a
 * time to Frame::draw, and looks up texts, fills or hits in the result, so no window, thread or
 * real clock is involved. The expected positions are worked out from the layout's own sums, which
 * means a changed margin or row height has to be changed here too.
 */
#include "ui/native/setup/screen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/version.hpp"
#include "support/fake_clock.hpp"
#include "ui/native/record.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using S = StepState;
using Record = Setup;  // inside a test body Setup is gtest's misspelt SetUp

// A 1000 x 680 window on the recording canvas; P = 360, so the column starts at x0 = 408 and
// is cw = 544 wide.
struct Frame {
  // app takes the clock and the platform made from handles, so both must be declared before it.
  test::ManualClock clock;
  Headless handles;
  App app{headless_platform(handles), std::make_shared<SharedState>(), clock};

  explicit Frame(bool arabic) {
    app.width = 1000;
    app.height = 680;
    app.arabic = arabic;
    app.palette = {rgb(0x0A0A0A), rgb(0x151515), rgb(0x0D0D0D), rgb(0x262626), rgb(0xF2F2EA),
                   rgb(0xA9AB9F),  rgb(0x5C5E55), rgb(0xC9F02E), rgb(0x0B0D05), rgb(0xFF5A4F)};
    app.logo = {{{0, 0}, {1, 0}, {0.5f, 1}}};
  }
  // The result refers to the canvas's own list, so it has to be read before the same Frame draws
  // again. Hits are cleared first because app keeps them between draws.
  const json& draw(const Record& setup, double t = 0) {
    app.hits.clear();
    EXPECT_TRUE(handles.canvas->begin(app.palette.background));
    draw_setup(app, setup, t);
    handles.canvas->end();
    return handles.canvas->ops();
  }
  // The first op that draws `text`; null when none does.
  json text_op(std::string_view text) const {
    for (const json& op : handles.canvas->ops())
      if (op.contains("text") && op["text"] == text) return op;
    return nullptr;
  }
  // Flattens each hit into the act's own fields plus "r" as x, y, w, h, in the order the regions
  // were recorded.
  std::vector<json> hits() const {
    std::vector<json> out;
    for (const Hit& hit : app.hits) {
      json entry = act_json(hit.act);
      entry["r"] = json::array({hit.r.x, hit.r.y, hit.r.w, hit.r.h});
      out.push_back(std::move(entry));
    }
    return out;
  }
};

// The set holds views, so the names passed in must outlive the call; literals do.
Record choosing(std::set<std::string_view> installed = {}) {
  return fresh_setup([&](std::string_view name) { return installed.contains(name); });
}

// Builds a later page directly: phase 1 is the installing page and phase 2 the result page. The
// steps are taken as given and need not match the chosen drivers.
Record with_steps(std::uint8_t phase, std::vector<SetupStep> steps) {
  Record setup = choosing();
  setup.phase = phase;
  setup.steps = std::move(steps);
  return setup;
}

// Regions are compared by index, so their order is part of the check.
TEST(SetupScreen, ChoosingRecordsEveryRegionWithItsAct) {
  Frame f(false);
  f.draw(choosing());
  // The paragraph takes two lines of 14 x 1.4 on the recording canvas: d = 39.2.
  const float cards = 150 + 39.2f + 22, heading = cards + 96;
  const float lang_w = f.app.measure("العربية", 13, 700) + 28;
  // Two cards with a gap of 12 fill the column: 266 + 12 + 266 = 544. The language button is as
  // wide as its text plus 28 and ends at the column's right edge, 952.
  const std::vector<json> expected = {
      {{"act", 22}, {"r", {408 + 544 - lang_w, 30, lang_w, 32}}},
      {{"act", 21}, {"name", "desktop"}, {"r", {408, cards, 266, 74}}},
      {{"act", 21}, {"name", "autostart"}, {"r", {408 + 266 + 12, cards, 266, 74}}},
      {{"act", 21}, {"name", "vigem"}, {"r", {408, heading + 26, 544, 60}}},
      {{"act", 21}, {"name", "vdd"}, {"r", {408, heading + 26 + 68, 544, 60}}},
      {{"act", 21}, {"name", "cable"}, {"r", {408, heading + 26 + 136, 544, 60}}},
      {{"act", 23}, {"r", {408 + 544 - 210, 680 - 84, 210, 52}}},
  };
  const std::vector<json> hits = f.hits();
  ASSERT_EQ(hits.size(), expected.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hits[i]["act"], expected[i]["act"]);
    EXPECT_EQ(hits[i].value("name", ""), expected[i].value("name", ""));
    // The positions are sums of floats, so they are compared within 0.01 and not exactly.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(hits[i]["r"][k].get<float>(), expected[i]["r"][k].get<float>(), 0.01);
  }
  EXPECT_EQ(f.text_op("Install ZEPA")["r"], json::array({408, 96, 544, 50}));
  const json version = f.text_op(fmt::format("v{}", VERSION));
  EXPECT_EQ(version["format"]["dir"], 1) << "the version reads left to right";
  EXPECT_EQ(version["r"], json::array({0, 680 - 40, 360, 20}));
  EXPECT_EQ(f.handles.canvas->ops()[1], (json{{"op", "fill"}, {"r", {0, 0, 360, 680}}, {"radius", 0}, {"colour", "070707"}}));
}

// With every driver installed the rows are still drawn but record no region, which leaves the
// language button, the two options and the install button.
TEST(SetupScreen, InstalledDriversAreMarkedDimAndCannotBeChosen) {
  Frame f(false);
  f.draw(choosing({"vigem", "vdd", "cable"}));
  for (std::string_view line : {"Controllers  ·  installed", "Virtual screen  ·  installed", "Microphone  ·  installed"})
    EXPECT_FALSE(f.text_op(line).is_null()) << line;
  int dim_marks = 0;
  for (const json& op : f.handles.canvas->ops())
    if (op["op"] == "ellipse" && op["rx"] == 12 && op["colour"] == "5C5E55") ++dim_marks;
  EXPECT_EQ(dim_marks, 3);
  std::vector<int> acts;
  for (const json& hit : f.hits()) acts.push_back(hit["act"]);
  EXPECT_EQ(acts, (std::vector<int>{22, 21, 21, 23})) << "the options and the buttons only";
}

// The layout is mirrored: the panel moves to 1000 - 360 = 640, and the language button, which
// ended at x = 952, now starts at 1000 - 952 = 48.
TEST(SetupScreen, ArabicPutsThePanelRightAndTheLanguageButtonLeft) {
  Frame f(true);
  f.draw(choosing());
  EXPECT_EQ(f.handles.canvas->ops()[1]["r"], json::array({640, 0, 360, 680}));
  const Hit& language = f.app.hits.front();
  EXPECT_EQ(number(language.act), 22u);
  EXPECT_FLOAT_EQ(language.r.x, 1000 - 408 - 544);
  EXPECT_FALSE(f.text_op("English").is_null());
  EXPECT_FALSE(f.text_op("ثبّت الحين").is_null());
  // The stages run from the right: "Choose" lies right of "Install".
  EXPECT_GT(f.text_op("اختر")["r"][0].get<float>(), f.text_op("ثبّت")["r"][0].get<float>());
}

// The expected shares follow (ended + 0.35) / count, held at 1. One of four done gives 1.35 / 4 =
// 0.3375, or 183.6 of the 544 wide bar; two of two would give 1.175 and stops at 1; an empty list
// divides by 1.
TEST(SetupScreen, ProgressBarCountsEndedStepsAndTheOneUnderWay) {
  const struct {
    const char* what;
    std::vector<SetupStep> steps;
    float share;
  } cases[] = {
      {"four steps, one done",
       {{"files", S::Done, ""}, {"links", S::Running, ""}, {"vigem", S::Waiting, ""}, {"vdd", S::Waiting, ""}},
       1.35f / 4},
      {"a failure counts as ended",
       {{"files", S::Done, ""}, {"links", S::Done, ""}, {"vigem", S::Failed, "x"}, {"vdd", S::Running, ""}},
       3.35f / 4},
      {"all ended stops at the width", {{"files", S::Done, ""}, {"links", S::Done, ""}}, 1},
      {"no steps count one", {}, 0.35f},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_FLOAT_EQ(progress_share(row.steps), row.share);
    Frame f(false);
    const json& ops = f.draw(with_steps(1, row.steps));
    bool found = false;
    // The kind of operation is tested first because other kinds may lack the later keys, and
    // reading a missing key from a const json is not allowed. Colour and y = 166 then single out
    // the bar.
    for (const json& op : ops)
      if (op["op"] == "fill" && op["colour"] == "C9F02E" && op["r"][1] == 166) {
        EXPECT_NEAR(op["r"][2].get<float>(), row.share * 544, 0.01);
        found = true;
      }
    EXPECT_TRUE(found);
  }
}

// Card i starts at 200 + 62 i, with its label 8 and its detail 29 below that. For vigem, i = 2,
// the card is at 324, the label at 332 and the detail at 353.
TEST(SetupScreen, StepCardsShowLabelDetailAndState) {
  Frame f(false);
  f.draw(with_steps(1, {{"files", S::Done, ""},
                        {"links", S::Running, ""},
                        {"vigem", S::Failed, "installer exit code 1603"},
                        {"cable", S::Waiting, ""}}));
  EXPECT_EQ(f.text_op("Copying ZEPA")["r"], json::array({408 + 56, 200 + 8, 544 - 70, 22}));
  EXPECT_EQ(f.text_op("Controllers")["r"][1], 200 + 2 * 62 + 8);
  EXPECT_EQ(f.text_op("installer exit code 1603")["colour"], "FF5A4F");
  EXPECT_EQ(f.text_op("installer exit code 1603")["r"][1], 200 + 2 * 62 + 29);
  EXPECT_EQ(f.text_op("Microphone")["colour"], "A9AB9F") << "a waiting step's label is muted";
  EXPECT_EQ(f.text_op("✓")["colour"], "0B0D05");
  EXPECT_EQ(f.text_op("×")["colour"], "FFFFFF");
  EXPECT_TRUE(f.app.hits.empty()) << "nothing to press while installing";
}

// Only failed steps get a line, each made of the step's label and its detail. vdd succeeded
// between the two failures and leaves no gap: the lines sit 70 and 140 below the buttons.
TEST(SetupScreen, ResultPageListsFailedStepsBelowTheButtons) {
  Frame f(false);
  f.draw(with_steps(2, {{"files", S::Done, ""},
                        {"links", S::Done, ""},
                        {"vigem", S::Failed, "installer exit code 1603"},
                        {"vdd", S::Done, ""},
                        {"cable", S::Failed, "Did not finish"}}));
  const json paragraph = f.text_op("ZEPA is installed. Some drivers didn't install; run setup again later to add them.");
  ASSERT_FALSE(paragraph.is_null());
  // The recording canvas lays the paragraph out in two lines: q = 2 x 14.5 x 1.4.
  const float buttons = 280 + 2 * 14.5f * 1.4f + 30;
  ASSERT_EQ(f.app.hits.size(), 2u);
  EXPECT_EQ(number(f.app.hits[0].act), 24u);
  EXPECT_EQ(number(f.app.hits[1].act), 25u);
  EXPECT_FLOAT_EQ(f.app.hits[0].r.y, buttons);
  EXPECT_EQ(f.app.hits[1].r, (R{408 + 214, buttons, 130, 52}));
  const json first = f.text_op("Controllers: installer exit code 1603"), second = f.text_op("Microphone: Did not finish");
  EXPECT_NEAR(first["r"][1].get<float>(), buttons + 70, 0.01);
  EXPECT_NEAR(second["r"][1].get<float>(), buttons + 140, 0.01);
  EXPECT_EQ(second["colour"], "FF5A4F");

  // Without a failed step the page takes the other closing text, checked here in Arabic.
  Frame clean(true);
  clean.draw(with_steps(2, {{"files", S::Done, ""}, {"links", S::Done, ""}}));
  EXPECT_FALSE(clean.text_op("ZEPA على جهازك، ومن الحين يتحدّث لحاله. إذا ثبّت تعريف المايك، أعد تشغيل الجهاز مرة.").is_null());
  EXPECT_FALSE(clean.text_op("جاهز!").is_null());
}

// The same record and time must give the same drawing, with no state carried between frames. Two
// Frames are compared because two draws on one would refer to the same list and compare equal
// whatever they drew.
TEST(SetupScreen, AnimationsAreFunctionsOfTime) {
  const Record installing = with_steps(1, {{"files", S::Running, ""}, {"links", S::Waiting, ""}});
  Frame a(false), b(false);
  EXPECT_EQ(a.draw(installing, 2.5), b.draw(installing, 2.5));
  EXPECT_NE(a.draw(installing, 2.5), b.draw(installing, 2.6));

  // At t = 0 orbit dot 0 sits on the orbit's right end, b = 0.5^6.
  const json& ops = a.draw(installing, 0);
  // 0.5^6 = 0.015625, so the dot's radius is 2.6 + 2.6 x 0.015625 = 2.640625. Its centre is 132 to
  // the right of the panel's middle, 180, at y = 0.44 x 680 = 299.2.
  const float b0 = static_cast<float>(std::pow(0.5, 6));
  bool dot = false;
  for (const json& op : ops)
    if (op["op"] == "ellipse" && op["c"][0] == 180 + 132 && std::abs(op["c"][1].get<float>() - 0.44f * 680) < 0.01) {
      EXPECT_FLOAT_EQ(op["rx"].get<float>(), 2.6f + 2.6f * b0);
      dot = true;
    }
  EXPECT_TRUE(dot);
  // The shimmer at t = 1 starts frac(0.7) of the way along the fill's free part.
  const float fill = 0.35f / 2 * 544;
  a.draw(installing, 1);
  bool shimmer = false;
  for (const json& op : a.handles.canvas->ops())
    if (op["op"] == "fill" && op["colour"] == "FFFFFF@0.18") {
      EXPECT_NEAR(op["r"][0].get<float>(), 408 + (fill - 60) * 0.7f, 0.01);
      EXPECT_FLOAT_EQ(op["r"][2].get<float>(), 60);
      shimmer = true;
    }
  EXPECT_TRUE(shimmer);
}

}  // namespace
}  // namespace zepa::ui::native
