/*
 * Drives a test window frame by frame and checks the JSON record each frame leaves: drawing
 * operations in order, clickable hits, placed text fields and the focus index. Many tests put a
 * state document straight into the app, call frame() and read that record. Others change files,
 * shared state or flags and go through on_refresh or snapshot, which bring the app's document up
 * to date. Two tests at the end check the logo parser without a window. A view function replaced
 * inside a test stays replaced for its later frames, and the document stays until something sets
 * another.
 */
#include "ui/native/paint.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "proto/util.hpp"
#include "ui/assets.hpp"
#include "ui/native/snapshot.hpp"
#include "ui/native/window_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test::WindowTest;

// Takes `document` as the state document the next frames draw.
void show_document(const json& document) {
  // The borrow ends with this function, so the app is released before the caller draws. Only the
  // parsed document changes here; the text in app->json keeps its old value.
  Borrow app = borrow();
  app->data = document;
}

// Keeps the frame's order. Each hit must carry "act", because reading a missing member through a
// const json is undefined behaviour.
std::vector<json> hits_of(const json& frame, int act) {
  std::vector<json> out;
  for (const json& hit : frame["hits"]) {
    if (hit["act"] == act) out.push_back(hit);
  }
  return out;
}

// Compares the whole string, leading blanks included. An operation without text counts as "", so
// searching for an empty string would match any shape.
bool draws_text(const json& frame, const std::string& text) {
  for (const json& op : frame["ops"]) {
    if (op.value("text", "") == text) return true;
  }
  return false;
}

TEST(NativeTheme, AccentParsesHexWithAnOptionalPlus) {
  // Values are read as 32 bits and cut to the low 24: "ff123456" loses its top byte and gives
  // 0x123456. Nine digits overflow, and a minus, a second plus or one wrong digit rejects the
  // whole text rather than the part after it.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"3cf29a", 0x3CF29A}, {"+3cf29a", 0x3CF29A}, {"ff123456", 0x123456}, {"", DEFAULT_ACCENT},
      {"-3cf29a", DEFAULT_ACCENT}, {"3cf29g", DEFAULT_ACCENT}, {"100000000", DEFAULT_ACCENT}, {"++1", DEFAULT_ACCENT},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_accent(text), want);
  }
}

TEST_F(WindowTest, SettingsChooseLanguageThemeAndAccentEachFrame) {
  struct Case {
    json settings;
    bool arabic;
    const char* background;
    const char* accent;
  };
  // Names are matched exactly and by type: "Light" stays dark, "EN" falls back to Arabic and a
  // numeric accent gives the default colour.
  const Case cases[] = {
      {json::object(), true, "0A0A0A", "C9F02E"},
      {{{"lang", "ar"}, {"theme", "Light"}}, true, "0A0A0A", "C9F02E"},
      {{{"lang", "en"}, {"theme", "light"}, {"accent", "+3cf29a"}}, false, "ECEEE3", "3CF29A"},
      {{{"lang", "EN"}, {"accent", 12}}, true, "0A0A0A", "C9F02E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    // All cases share one window, so going from the light English row back to the last one also
    // shows that nothing sticks from the frame before.
    show_document({{"settings", c.settings}});
    const json f = frame();
    EXPECT_EQ(f["arabic"], c.arabic);
    EXPECT_EQ(f["ops"][0]["colour"], c.background);
    EXPECT_EQ(f["ops"][1]["op"], "figures");
    EXPECT_EQ(f["ops"][1]["colour"], c.accent);
  }
}

TEST_F(WindowTest, HeaderButtonsLeadAwayAndBackAndMirrorInArabic) {
  const json english = {{"settings", {{"lang", "en"}}}};
  struct Case {
    std::uint8_t view;
    int settings_to, account_to;
  };
  // The first button leads to settings (2) and the second to the account (1), except that the
  // button of the view already open leads back to 0. View 3 gets the same pair as view 0.
  for (const Case c : {Case{0, 2, 1}, Case{1, 2, 0}, Case{2, 0, 1}, Case{3, 2, 1}}) {
    SCOPED_TRACE(int(c.view));
    show_document(english);
    with_app([&](App& app) { app.view = c.view; });
    const json f = frame();
    // The header's hits come first and the view's own may follow, so two is a minimum; the
    // indexing below relies on it.
    ASSERT_GE(f["hits"].size(), 2u);
    EXPECT_EQ(f["hits"][0]["view"], c.settings_to);
    EXPECT_EQ(f["hits"][1]["view"], c.account_to);
    const std::string caption = with_app([&](App& app) { return app.t(c.view == 2 ? "back" : "settings"); });
    EXPECT_TRUE(draws_text(f, caption));
  }
  // The caption's width at 13 (bytes x 13 x 0.55) plus 26, 24 from the end edge.
  with_app([](App& app) { app.view = 0; });
  show_document(english);
  const float width = with_app([](App& app) { return app.measure(app.t("settings"), 13, 700) + 26; });
  // An eight-byte caption, for example, would be 8 x 13 x 0.55 + 26 = 83.2 wide and start at 1320
  // - 24 - 83.2 = 1212.8.
  EXPECT_NEAR(frame()["hits"][0]["r"][0].get<float>(), 1320 - 24 - width, 0.01);
  // Without a language the window is Arabic, so the end edge is the left one and the button starts
  // at 24 whatever its width.
  show_document(json::object());
  EXPECT_NEAR(frame()["hits"][0]["r"][0].get<float>(), 24, 0.01);
}

TEST_F(WindowTest, BadgeCountsRequestsAndApprovalsAndTheDotShowsSignIn) {
  const json signed_in = {{"settings", {{"lang", "en"}}},
                          {"cloud", {{"status", "on"}, {"view", {{"user", "sara"}, {"incoming", {1, 2}}, {"approvals", json::array()}}}}}};
  json f = frame();
  show_document(signed_in);
  f = frame();
  EXPECT_TRUE(draws_text(f, "  sara"));
  // Two incoming requests and no approvals make 2; the approval added below makes 3.
  EXPECT_TRUE(draws_text(f, "2"));
  json with_approval = signed_in;
  with_approval["cloud"]["view"]["approvals"] = {{{"id", "a1"}, {"device", "Laptop"}}};
  show_document(with_approval);
  EXPECT_TRUE(draws_text(frame(), "3"));
  with_app([](App& app) { app.views.main = [](App&, const Json&) {}; });  // the header's dots alone
  show_document({{"settings", {{"lang", "en"}}}, {"cloud", {{"status", "off"}}}});
  f = frame();
  EXPECT_FALSE(draws_text(f, "3"));
  EXPECT_TRUE(draws_text(f, "  " + with_app([](App& app) { return app.t("signIn"); })));
  // Signed out there must be exactly one dot, in the grey below; a second ellipse would mean the
  // badge is still drawn.
  int dots = 0;
  for (const json& op : f["ops"]) {
    if (op["op"] == "ellipse") {
      ++dots;
      EXPECT_EQ(op["colour"], "5C5E55");
      EXPECT_EQ(op["rx"], 5);
    }
  }
  EXPECT_EQ(dots, 1);
}

TEST_F(WindowTest, OneDialogAtATimeAndOnlyItsButtonsReact) {
  // A view with nothing but one field makes the effect of a dialog visible: while one is open,
  // neither the field nor its hit may appear in the frame.
  with_app([](App& app) {
    app.views.main = [](App& a, const Json&) { a.field(field::JOIN, {24, 300, 400, 44}); };
  });
  // An approval and an offer wait together. The approval goes first, and its three buttons are the
  // only hits left, with even the header's gone.
  json doc = {{"settings", {{"lang", "en"}}}, {"offer", "ZEPA-AAAA"}};
  doc["cloud"] = {{"status", "on"}, {"view", {{"approvals", {{{"id", "a1"}, {"device", "Laptop"}}}}}}};
  show_document(doc);
  json f = frame();
  EXPECT_TRUE(f["fields"].empty());
  ASSERT_EQ(f["hits"].size(), 3u);
  // The expected rectangle is copied from the hit itself, so this compares every member except the
  // position.
  EXPECT_EQ(f["hits"][0], (json{{"act", 39}, {"id", "a1"}, {"mode", "always"}, {"r", f["hits"][0]["r"]}}));
  EXPECT_EQ(f["hits"][2]["mode"], "deny");
  EXPECT_TRUE(draws_text(f, "Laptop"));
  // Once the approval is answered the offer gets its turn, with two buttons of act 43.
  doc["cloud"]["view"]["approvals"] = json::array();
  show_document(doc);
  f = frame();
  EXPECT_EQ(hits_of(f, 43).size(), 2u);
  EXPECT_TRUE(draws_text(f, "ZEPA-AAAA"));
  doc["offer"] = "";
  show_document(doc);
  f = frame();
  EXPECT_EQ(f["fields"].size(), 1u);
  EXPECT_EQ(hits_of(f, 52).size(), 1u);
}

// A focus index kept from the view would land on "Always" and let an unknown device in.
TEST_F(WindowTest, FocusIndexGoesWhenTheDialogAppearsChangesOrGoes) {
  json doc = {{"settings", {{"lang", "en"}}}, {"cloud", {{"status", "on"}}}};
  show_document(doc);
  frame();
  with_app([](App& app) {
    app.keyboard = true;
    app.focus = 0;
  });
  // The document had no "view" until now; operator[] on a non-const json creates it.
  doc["cloud"]["view"]["approvals"] = {{{"id", "a1"}, {"device", "Laptop"}}};
  show_document(doc);
  EXPECT_TRUE(frame()["focus"].is_null());
  // Index 2 is the last of the approval's three buttons, the one that denies.
  with_app([](App& app) { app.focus = 2; });
  EXPECT_EQ(frame()["focus"], 2);  // the same dialog keeps it
  // Another id makes it another dialog, although the buttons are laid out alike; a kept index
  // would answer for a device the user has not looked at.
  doc["cloud"]["view"]["approvals"] = {{{"id", "a2"}, {"device", "Phone"}}};
  show_document(doc);
  EXPECT_TRUE(frame()["focus"].is_null());
  with_app([](App& app) { app.focus = 1; });
  doc["cloud"]["view"]["approvals"] = json::array();
  show_document(doc);
  EXPECT_TRUE(frame()["focus"].is_null());
}

TEST_F(WindowTest, SettingsFieldShownAgainShowsTheStoredValue) {
  with_app([](App& app) {
    // Only tab 2 places the field, so changing tabs hides and shows it. Its 400 x 44 box loses 12
    // on each side (376 left), and a 22 high line centred in 44 starts 11 down.
    app.views.settings_rows = [](App& a, const Json&, float top) {
      if (a.tab == 2) a.field(field::RELAY, {100, top, 400, 44});
    };
    app.view = 2;
    app.tab = 2;
  });
  settings_file("lang=en\nrelay_server=relay.test:47820\n");
  EXPECT_EQ(frame()["fields"][0]["text"], "relay.test:47820");
  // Stands for typing. A frame must not overwrite it while the field stays placed, yet hiding the
  // field drops it.
  h.fields->set_text(field::RELAY, "unsaved");
  EXPECT_EQ(frame()["fields"][0]["text"], "unsaved");  // kept while it stays shown
  with_app([](App& app) { app.tab = 0; });
  EXPECT_TRUE(frame()["fields"].empty());
  with_app([](App& app) { app.tab = 2; });
  const json f = frame();
  EXPECT_EQ(f["fields"][0]["text"], "relay.test:47820");
  // Placed at its box's inner rectangle in whole pixels: (112, 176 + 11, 376, 22).
  EXPECT_EQ(f["fields"][0]["r"], json::array({112, 187, 376, 22}));
}

TEST_F(WindowTest, SkippedAndLostTargetsDrawAgainOnANewOne) {
  frame();
  const auto first = h.canvas->target();
  const auto frames = h.canvas->frames();
  // A frame whose begin fails is skipped and not counted, and the paint must return normally.
  h.canvas->fail_next_begin();
  on_paint();
  EXPECT_EQ(h.canvas->frames(), frames);
  // Losing the target costs no frame: the next paint makes a new one and draws in the same call,
  // hence exactly one more.
  h.canvas->drop_target();
  frame();
  EXPECT_NE(h.canvas->target(), first);
  EXPECT_EQ(h.canvas->frames(), frames + 1);
}

TEST_F(WindowTest, OneFormatPerKeyOverManyFrames) {
  frame();
  // The first frame has made every format this view needs; identical frames after it must find
  // them again, or the number would grow with each paint.
  const std::size_t formats = h.canvas->formats();
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(h.canvas->formats(), formats);
}

TEST_F(WindowTest, ADocumentThatIsNotJsonDrawsTheBareHeader) {
  // Broken text comes back as null instead of throwing, even when a valid value stands before the
  // trailing part.
  EXPECT_TRUE(parse_lenient("{\"a\":1} trailing").is_null());
  EXPECT_TRUE(parse_lenient(std::string(100, '[')).is_null());
  with_app([](App& app) { app.views.main = [](App&, const Json&) {}; });  // the header's hits alone
  show_document(parse_lenient("not json"));
  const json f = frame();
  EXPECT_TRUE(draws_text(f, "ZEPA"));
  EXPECT_EQ(f["hits"].size(), 2u);
  EXPECT_EQ(f["arabic"], true);
}

// One bad byte in a stored label must not empty every view and hide a pending offer.
TEST_F(WindowTest, InvalidUtf8InTheDocumentIsReplacedNotDiscarded) {
  std::ofstream(home.path() / "paired.txt") << "7 " << std::string(64, 'a') << "\n";
  // 0xFF can never occur in UTF-8. The leading 7 ties the label to the entry in paired.txt.
  std::ofstream(home.path() / "paired_labels.txt") << "7 10.0.0.\xFF|5\n";
  {
    // The block releases the mutex before on_refresh runs.
    std::lock_guard lock(state->mutex);
    state->state.offer = "ZEPA-BBBB";
  }
  on_refresh();
  with_app([](App& app) {
    // ASSERT leaves only this lambda; the test itself goes on after it.
    ASSERT_TRUE(app.data.is_object());
    EXPECT_EQ(app.data["paired"][0]["ip"], "10.0.0.\xEF\xBF\xBD");
    // The raw text keeps the bad byte so that the next comparison is like with like; only the
    // parsed document gets U+FFFD in its place.
    EXPECT_NE(app.json.find("\xFF"), std::string::npos);  // compared as it came
  });
  EXPECT_EQ(hits_of(frame(), 43).size(), 2u);
}

TEST_F(WindowTest, SnapshotReportsChangesOnceAndTakesTheFlagsOnce) {
  with_app([](App& app) {
    EXPECT_FALSE(snapshot(app));
    app.scanning = true;
    app.view = 2;
  });
  SCAN_DONE = true;
  GO_MAIN = true;
  with_app([](App& app) {
    // View 2 stays open although GO_MAIN is set, but the flag is used up all the same.
    snapshot(app);
    EXPECT_FALSE(app.scanning);
    EXPECT_EQ(app.view, 2);
    app.view = 1;
    snapshot(app);
    EXPECT_EQ(app.view, 2 - 1);  // GO_MAIN was taken by the first snapshot
  });
  {
    std::lock_guard lock(state->mutex);
    state->state.offer = "ZEPA-CCCC";
  }
  with_app([](App& app) {
    EXPECT_TRUE(snapshot(app));
    EXPECT_FALSE(snapshot(app));
  });
}

TEST_F(WindowTest, SnapshotMarksTheWindowSeenOnlyWhileItIsVisible) {
  // LAST_POLL at 0 stands for "not seen" here, so the clock must have left 0 before a mark can be
  // told from none.
  while (proto::now_us() == 0) {
  }
  LAST_POLL = 0;
  h.window->minimised = true;
  on_refresh();
  EXPECT_EQ(LAST_POLL.load(), 0u);
  h.window->minimised = false;
  on_refresh();
  EXPECT_GT(LAST_POLL.load(), 0u);
}

TEST_F(WindowTest, HistoryTakesOneSampleASecondForAMinute) {
  using namespace std::chrono_literals;
  const json streaming = {{"play", {{"connected", true}, {"now_fps", 59.5}, {"mbps", 12}}}};
  // 244 steps of 250 ms make 61 s. A sample per snapshot would give 244 entries; one a second just
  // fills the history and pushes out the oldest.
  for (int i = 0; i < 61 * 4; ++i) {
    show_document(streaming);
    clock.advance(250ms);
    with_app([](App& app) { snapshot(app); });
  }
  with_app([](App& app) {
    EXPECT_EQ(app.fps_hist.size(), HISTORY);
    EXPECT_FLOAT_EQ(app.fps_hist.back(), 59.5f);
    EXPECT_FLOAT_EQ(app.mbps_hist.front(), 12);
  });
  // With no stream being played but a client connected to the host, the rate comes from out_fps,
  // and mbps, which has no source, is recorded as 0.
  show_document({{"play", {{"connected", false}}}, {"host", {{"client", "Sara"}, {"out_fps", 30}}}});
  clock.advance(1s);
  with_app([](App& app) {
    snapshot(app);
    EXPECT_EQ(app.fps_hist.size(), HISTORY);
    EXPECT_FLOAT_EQ(app.fps_hist.back(), 30);
    EXPECT_FLOAT_EQ(app.mbps_hist.back(), 0);
  });
  // The text "true" is not the boolean, and there is no host client either, so no session runs and
  // the history is cleared.
  show_document({{"play", {{"connected", "true"}}}});
  clock.advance(1s);
  with_app([](App& app) {
    snapshot(app);
    EXPECT_TRUE(app.fps_hist.empty());
  });
}

TEST_F(WindowTest, LightThemeGivesTheFieldsTheirColoursOnce) {
  settings_file("theme=light\n");
  EXPECT_EQ(h.fields->colours(), (std::pair<std::uint32_t, std::uint32_t>{0xE3E5D9, 0x15170F}));
  settings_file("theme=dark\n");
  EXPECT_EQ(h.fields->colours(), (std::pair<std::uint32_t, std::uint32_t>{0x0D0D0D, 0xF2F2EA}));
}

TEST(NativeLogo, FiguresFromTheMarkPath) {
  const auto figures = parse_logo(test::fixture_page());
  ASSERT_EQ(figures.size(), 2u);
  ASSERT_EQ(figures[0].size(), 3u);
  // Points are scaled to a box from 0 to 1, so 1 is its far edge.
  EXPECT_FLOAT_EQ(figures[0][1].x, 1);
  EXPECT_FLOAT_EQ(figures[0][2].y, 1);
  ASSERT_EQ(figures[1].size(), 3u);
  EXPECT_FLOAT_EQ(figures[1][2].y, 0);  // "bad" counts 0
  EXPECT_TRUE(parse_logo("<svg><path d=\"M0 0 L1 1Z\"/></svg>").empty());
}

// The built-in page's mark fills the logo box: a body and its holes, every point inside the box.
TEST(NativeLogo, BuiltInPageGivesTheGamepadWithItsHoles) {
  const auto figures = parse_logo(assets::page());
  ASSERT_EQ(figures.size(), 4u);
  // The limits start inside out, so the first points set them. Since they take in every point, the
  // four checks below bound the whole mark: full width, with space above and below.
  float left = 1, right = 0, top = 1, bottom = 0;
  for (const auto& figure : figures) {
    ASSERT_GE(figure.size(), 12u);
    for (const Point p : figure) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  EXPECT_FLOAT_EQ(left, 0);
  EXPECT_FLOAT_EQ(right, 1);
  EXPECT_GT(top, 0.1f);
  EXPECT_LT(bottom, 0.9f);
}

}  // namespace
}  // namespace zepa::ui::native
