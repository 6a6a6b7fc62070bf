/*
 * Drives the window handlers, focus movement and Enter rules on headless fakes and checks the app
 * record, the fake window and the saved settings. Most tests go round one loop: `frame` paints and
 * records hits, `centre_of` finds a point in them, a handler gets the input, and `with_app` reads
 * the outcome. Hits belong to the last paint, so a test must paint again before it looks for a
 * region that a new view or tab brings. Some tests write the hits by hand instead, and then send
 * input without painting in between. Tests without the window fixture call the sizing, focus and
 * Enter functions directly.
 */
#include "ui/native/window.hpp"

#include <gtest/gtest.h>

#include "ui/native/focus.hpp"
#include "ui/native/window_fixture.hpp"

namespace zepa::ui::native {
namespace {

using namespace std::chrono_literals;
using test::WindowTest;

// A settings tab whose rows are just the device-name field, so a test can type and leave it.
void name_row(App& app, const Json&, float top) {
  // Drawing the field on tab 0 alone means that a change of tab hides it, which the lost-edit test
  // relies on.
  if (app.tab == 0) app.field(field::NAME, {100, top, 400, 44});
}

TEST(NativeWindowSize, OpensCentredWithinTheScreenAndKeepsItsMinimum) {
  struct Case {
    unsigned dpi;
    int screen_w, screen_h;
    bool setup;
    PixelRect want;
  };
  // At 96 dpi the window is 1320 x 860, so x is (1920 - 1320) / 2 = 300 and y is (1080 - 860) / 2
  // = 110. At 144 dpi it would be 1980 x 1290, too big for 1920 x 1080, and shrinks to about 92%
  // of the width and 90% of the height. The 2560 x 1600 screen holds the full scaled size. The 72
  // dpi row shows that the size is not scaled below 96 dpi.
  const Case cases[] = {
      {96, 1920, 1080, false, {300, 110, 1320, 860}},
      {144, 1920, 1080, false, {76, 54, 1766, 972}},
      {144, 2560, 1600, false, {290, 155, 1980, 1290}},
      {72, 1920, 1080, false, {300, 110, 1320, 860}},
      {96, 1920, 1080, true, {460, 200, 1000, 680}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(initial_placement(c.dpi, c.screen_w, c.screen_h, c.setup), c.want);
  }
  EXPECT_EQ(minimum_size(144), (PixelSize{1440, 960}));
  EXPECT_EQ(minimum_size(96), (PixelSize{960, 640}));
}

TEST(NativeWindowSize, MouseCoordinatesAreSigned16BitHalves) {
  // Read as unsigned, the upper half would be 65526 and y would come out as 32763 instead of -5.
  const Point p = mouse_point(0xFFF6'0014u, 2);  // x 20, y -10
  EXPECT_EQ(p, (Point{10, -5}));
}

TEST_F(WindowTest, CloseHidesWithStayEvenEmptyElseQuits) {
  {
    // The inner block limits this guard: at its end the variable is unset again, so the second
    // close runs without it.
    zepa::test::EnvGuard stay("ZEPA_STAY", "");
    on_close();
    EXPECT_FALSE(h.window->shown);
    EXPECT_FALSE(h.window->quit_code);
  }
  settings_file("stay_online=1\n");  // not signed in: the cloud client is not started
  on_close();
  EXPECT_EQ(h.window->quit_code, 0);
}

TEST_F(WindowTest, ResizeKeepsDipAndANewDpiDropsTheTarget) {
  h.window->size = {1980, 1290, 144};
  // The first paint has to come before `on_size`, so that there is a target to compare with at the
  // end.
  frame();
  const auto first = h.canvas->target();
  on_size();
  // The scale is 144 / 96 = 1.5, and the pixel size divided by it gives 1980 / 1.5 = 1320 and 1290
  // / 1.5 = 860.
  with_app([](App& app) {
    EXPECT_FLOAT_EQ(app.width, 1320);
    EXPECT_FLOAT_EQ(app.height, 860);
    EXPECT_FLOAT_EQ(app.scale, 1.5f);
  });
  EXPECT_FLOAT_EQ(h.fields->scale(), 1.5f);
  frame();
  EXPECT_NE(h.canvas->target(), first);
}

TEST_F(WindowTest, ClickActsOnlyWhenPressAndReleaseHitTheSameAct) {
  settings_file("lang=en\n");
  frame();
  const Point settings = centre_of(act::ShowView{2});
  const Point account = centre_of(act::ShowView{1});
  // A drag from empty space, and a drag between two buttons, end on a button and do nothing.
  on_button_down({600, 500});
  on_button_up(settings);
  on_button_down(account);
  on_button_up(settings);
  // The capture taken on a press must end on release even when no Act runs, or the window would go
  // on holding the mouse.
  EXPECT_FALSE(h.window->captured);
  with_app([](App& app) { EXPECT_EQ(app.view, 0); });
  click(settings);
  with_app([](App& app) { EXPECT_EQ(app.view, 2); });
  EXPECT_EQ(frame()["view"], 2);
}

TEST_F(WindowTest, HoverFollowsTheTopmostRegionAndMovingEndsKeyboardMode) {
  frame();
  with_app([](App& app) {
    // The point (60, 60) lies in both regions. The later one in the list counts as being on top,
    // so the expected hover is view 2.
    app.hits = {{act::ShowView{0}, {0, 0, 100, 100}}, {act::ShowView{2}, {50, 50, 100, 100}}};
    app.keyboard = true;
  });
  on_mouse_move({60, 60});
  with_app([](App& app) {
    EXPECT_EQ(app.hover, (Act{act::ShowView{2}}));
    EXPECT_FALSE(app.keyboard);
  });
  EXPECT_EQ(h.window->cursor, Cursor::Hand);
  const int painted = h.window->invalidated;
  on_mouse_move({61, 61});
  EXPECT_EQ(h.window->invalidated, painted);  // same Act: no repaint
  on_mouse_move({500, 500});
  EXPECT_EQ(h.window->cursor, Cursor::Arrow);
  // Off every region, a move in keyboard mode still repaints: the focus ring goes.
  with_app([](App& app) { app.keyboard = true; });
  // The hover is already empty here, so the one extra repaint can come only from leaving keyboard
  // mode.
  const int before = h.window->invalidated;
  on_mouse_move({501, 501});
  EXPECT_EQ(h.window->invalidated, before + 1);
  with_app([](App& app) { EXPECT_FALSE(app.hover); });
}

TEST_F(WindowTest, TabRingsTheHitsAndEnterNeedsKeyboardMode) {
  frame();
  with_app([](App& app) {
    // Five equal hits leave only the index to tell them apart. From 3, Tab goes to 4 and then
    // wraps to 0, and Tab with the second argument true steps back from 0 to 4.
    app.hits.assign(5, Hit{act::ShowView{2}, {0, 0, 10, 10}});
    app.focus = 3;
  });
  on_key(Key::Enter, false);  // keyboard mode is off
  with_app([](App& app) { EXPECT_EQ(app.view, 0); });
  on_key(Key::Tab, false);
  with_app([](App& app) { EXPECT_EQ(app.focus, 4u); });
  on_key(Key::Tab, false);
  with_app([](App& app) {
    EXPECT_EQ(app.focus, 0u);
    EXPECT_TRUE(app.keyboard);
  });
  on_key(Key::Tab, true);
  with_app([](App& app) {
    EXPECT_EQ(app.focus, 4u);
    app.hits.clear();
    app.focus.reset();
  });
  // With no hits there is nothing to wrap around, yet Tab must still give a usable focus. Index 0
  // becomes valid once the single hit below is added, and Enter then acts on it because the
  // earlier Tabs turned keyboard mode on.
  on_key(Key::Tab, false);
  with_app([](App& app) {
    EXPECT_EQ(app.focus, 0u);
    app.hits.assign(1, Hit{act::ShowView{2}, {0, 0, 10, 10}});
  });
  on_key(Key::Enter, false);
  with_app([](App& app) { EXPECT_EQ(app.view, 2); });
  on_key(Key::Escape, false);
  with_app([](App& app) { EXPECT_EQ(app.view, 0); });
}

TEST(NativeFocus, DirectionalMovesScoreDistanceAndSideways) {
  zepa::test::ManualClock clock;
  Headless h;
  App app(headless_platform(h), std::make_shared<SharedState>(), clock);
  // Replaces the hits with one per rectangle, in order, so an expected focus is simply an index
  // into the case's list.
  const auto hits = [&](std::vector<R> rects, std::size_t focus) {
    app.hits.clear();
    for (std::size_t i = 0; i < rects.size(); ++i) app.hits.push_back({act::SettingsTab{i}, rects[i]});
    app.focus = focus;
  };
  struct Case {
    const char* what;
    std::vector<R> rects;
    std::size_t from;
    int dx, dy;
    std::size_t want;
  };
  const std::vector<R> row = {{100, 100, 100, 40}, {250, 100, 100, 40}, {400, 100, 100, 40}, {550, 100, 100, 40}};
  // Extra rectangles go behind the four of the row and therefore have indexes from 4 up.
  auto with = [&](std::vector<R> more) {
    std::vector<R> all = row;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The lowest score wins: in the first case 420 beats 620, so the focus goes to index 4. In the
  // third, a rectangle just 3 units ahead would beat the row's next one at 150 if it counted, so
  // it has to be ruled out before scoring. In the last, index 1 scores 150 and the one below and
  // to the left 400 + 0.4 x 200 = 480.
  const Case cases[] = {
      // From (150, 120): the far one scores 100 + 0.4 x 800, the near one 500 + 0.4 x 300.
      {"down reaches the next row at the far side", with({{900, 200, 100, 40}, {400, 600, 100, 40}}), 0, 0, 1, 4},
      {"right from the last of a row stays", with({{100, 300, 100, 40}}), 3, 1, 0, 3},
      {"three ahead is no candidate", with({{403, 100, 100, 40}}), 2, 1, 0, 3},
      {"left stays within the row", with({{0, 300, 100, 40}}), 2, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hits(c.rects, c.from);
    move_focus(app, c.dx, c.dy);
    EXPECT_EQ(app.focus, c.want);
  }
  hits(row, 0);
  app.focus.reset();
  app.keyboard = false;
  move_focus(app, 1, 0);
  EXPECT_EQ(app.focus, 0u);  // the first move only selects
  EXPECT_TRUE(app.keyboard);
}

TEST_F(WindowTest, PadRepeatsAHeldDirectionAndActsOncePerTick) {
  frame();
  with_app([](App& app) {
    app.hits.clear();
    // Each hit selects a different tab, so the tab number later tells which hit the A button used.
    for (int i = 0; i < 10; ++i) app.hits.push_back({act::SettingsTab{std::size_t(i)}, {100.0f * i, 100, 50, 40}});
    app.focus = 0;
  });
  const auto focus = [&] { return with_app([](App& app) { return *app.focus; }); };
  // The stick and the D-pad pushed the same way are one direction.
  const PadReading right{PAD_RIGHT, 30000, 0};
  // (time since the last poll, where the focus is after this poll)
  const std::pair<std::chrono::milliseconds, std::size_t> polls[] = {
      {0ms, 1}, {370ms, 1}, {10ms, 2}, {100ms, 2}, {10ms, 3}};
  // Counted from the press, the polls fall at 0, 370, 380, 480 and 490 ms. The press moves at
  // once, the first repeat is due after more than 370 and at most 380 ms, and the next after more
  // than 100 and at most 110 ms.
  for (const auto& [wait, want] : polls) {
    clock.advance(wait);
    on_pad(right);
    EXPECT_EQ(focus(), want);
  }
  on_pad(PadReading{});
  // A, B and START in one tick: only A, on the focused hit.
  on_pad(PadReading{PAD_A | PAD_B | PAD_START, 0, 0});
  with_app([](App& app) { EXPECT_EQ(app.tab, 3u); EXPECT_EQ(app.view, 0); });
  // A button acts when it goes down, so an empty reading has to come between two presses of START
  // for the second to count.
  on_pad(PadReading{});
  on_pad(PadReading{PAD_START, 0, 0});
  with_app([](App& app) { EXPECT_EQ(app.view, 2); });
  on_pad(PadReading{});
  on_pad(PadReading{PAD_START, 0, 0});
  with_app([](App& app) { EXPECT_EQ(app.view, 0); });
  // Not in front: the bits are taken in but nothing moves or acts.
  h.window->in_front = false;
  on_pad(PadReading{PAD_START, 0, 0});
  h.window->in_front = true;
  // START has stayed down since the poll that closed the settings, so coming back to the front is
  // no new press and the view stays at 0.
  on_pad(PadReading{PAD_START, 0, 0});
  with_app([](App& app) { EXPECT_EQ(app.view, 0); });
}

TEST(NativeFocus, EnterRulesFollowTheAccountState) {
  struct Case {
    Field id;
    const char* cloud;
    bool register_account;
    Act want;
  };
  // The same field can lead to different Acts. For the code field a `mail` object comes first,
  // even an empty one, then the `awaiting` status, then `totp_setup`, and what remains turns
  // two-step off. A null `mail` counts as none, as the recovery row shows.
  const Case cases[] = {
      {field::JOIN, "{}", false, act::JoinTyped{}},
      {field::FRIEND, "{}", false, act::AddFriend{}},
      {field::PASSWORD, R"({"mail":{"kind":"set"}})", false, act::MailCode{}},
      {field::USER, R"({"status":"on"})", false, act::ChangeEmail{}},
      {field::EMAIL, R"({"status":"off"})", true, act::SignIn{true}},
      {field::RECOVERY, R"({"status":"off","mail":null})", false, act::SignIn{false}},
      {field::CODE, R"({"mail":{}})", false, act::MailCode{}},
      {field::CODE, R"({"status":"awaiting"})", false, act::TwoStep{"login"}},
      {field::CODE, R"({"status":"on","totp_setup":{"uri":"x"}})", false, act::TwoStep{"confirm"}},
      {field::CODE, R"({"status":"on"})", false, act::TwoStep{"off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.id) << " " << c.cloud);
    const Json data = {{"cloud", Json::parse(c.cloud)}};
    const EnterRule rule = enter_rule(c.id, data, c.register_account);
    // This must stop the case on a wrong alternative, since `std::get` would throw.
    ASSERT_TRUE(std::holds_alternative<Act>(rule));
    EXPECT_EQ(std::get<Act>(rule), c.want);
  }
  // Null data must be accepted too, and gives the same answer as an account with nothing pending.
  EXPECT_EQ(std::get<Act>(enter_rule(field::CODE, nullptr, false)), (Act{act::TwoStep{"off"}}));
  // The loop relies on the ids from `NAME` to `KEY_MOUSE` being consecutive.
  for (Field id = field::NAME; id <= field::KEY_MOUSE; ++id) EXPECT_TRUE(std::holds_alternative<SaveField>(enter_rule(id, {}, false)));
  EXPECT_TRUE(std::holds_alternative<SaveField>(enter_rule(field::DELETE_CODE, {}, false)));
}

TEST_F(WindowTest, FieldsTakeTheirLimitsAndAWholeAddress) {
  const auto& controls = h.fields->controls();
  ASSERT_EQ(controls.size(), FIELD_COUNT);
  for (const auto& [id, control] : controls) {
    SCOPED_TRACE(int(id));
    EXPECT_EQ(control.limit, field_rule(id).limit);
    EXPECT_EQ(control.password, id == field::PASSWORD);
  }
  h.fields->focus(field::USER);
  h.fields->type("someone.long@example.com");
  EXPECT_EQ(h.fields->text(field::USER), "someone.long@example.com");
}

TEST_F(WindowTest, SettingsFieldSavesTrimmedWhenLeftAndOnlyWhenChanged) {
  // The replacement rows go in before any paint, so every settings frame of the test has the name
  // field at a known place.
  with_app([](App& app) { app.views.settings_rows = name_row; });
  settings_file("lang=en\nname=Old\n");
  with_app([](App& app) { app.view = 2; });
  EXPECT_EQ(frame()["fields"][0]["text"], "Old");
  click(centre_of(act::FocusField{field::NAME}));
  EXPECT_EQ(h.fields->focused(), field::NAME);
  // The spaces at both ends show that trimming happens on the way to the file; the one inside the
  // name must survive.
  h.fields->set_text(field::NAME, "  Den PC  ");
  // A release outside every region takes the caret away, which saves the field.
  click({5, 800});
  EXPECT_EQ(setting("name"), "Den PC");
}

TEST_F(WindowTest, NoSettingsEditIsLostToAButtonOrToAFrameThatHidesTheField) {
  with_app([](App& app) { app.views.settings_rows = name_row; });
  settings_file("lang=en\nname=Old\n");
  with_app([](App& app) { app.view = 2; });
  frame();
  // A button's Act reads settings after the field has saved itself.
  click(centre_of(act::FocusField{field::NAME}));
  h.fields->set_text(field::NAME, "Typed");
  // The field still has the caret when the button is pressed. Were the tab changed first, the edit
  // could be lost together with the hidden field.
  click(centre_of(act::SettingsTab{1}));
  EXPECT_EQ(setting("name"), "Typed");
  with_app([](App& app) { EXPECT_EQ(app.tab, 1u); });

  // The pad changes the tab while the field keeps the caret: the frame hides it mid-paint.
  click(centre_of(act::SettingsTab{0}));
  // Tab 1 had no name field, so without this paint `centre_of` would find no hit for it.
  frame();
  click(centre_of(act::FocusField{field::NAME}));
  h.fields->set_text(field::NAME, "By pad");
  frame();
  with_app([](App& app) {
    app.keyboard = true;
    // The pad acts on an index, not on a point, so the wanted button is looked up in the hits just
    // painted.
    for (std::size_t i = 0; i < app.hits.size(); ++i) {
      if (app.hits[i].act == Act{act::SettingsTab{2}}) app.focus = i;
    }
  });
  on_pad(PadReading{PAD_A, 0, 0});
  EXPECT_EQ(h.fields->focused(), field::NAME);
  // This paint is the first on tab 2, where the field is not drawn. It must take the caret away
  // and save the text.
  frame();
  EXPECT_EQ(h.fields->focused(), std::nullopt);
  EXPECT_EQ(setting("name"), "By pad");
}

TEST_F(WindowTest, KeyFieldsSaveUpperCaseAndEnterReturnsTheCaret) {
  with_app([](App& app) {
    app.views.settings_rows = [](App& a, const Json&, float top) { a.field(field::KEY_QUIT, {100, top, 60, 44}); };
    app.view = 2;
  });
  frame();
  click(centre_of(act::FocusField{field::KEY_QUIT}));
  // Emptying the field first keeps a key already shown there out of the result. Of the typed "wx"
  // only the first letter is saved, as "W".
  h.fields->set_text(field::KEY_QUIT, "");
  h.fields->type("wx");
  EXPECT_TRUE(on_enter_in_field(field::KEY_QUIT));
  EXPECT_EQ(h.fields->focused(), std::nullopt);
  EXPECT_EQ(setting("key_quit"), "W");
}

}  // namespace
}  // namespace zepa::ui::native
