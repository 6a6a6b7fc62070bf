#include "ui/native/scroll.hpp"

#include <gtest/gtest.h>

#include "ui/native/account/account.hpp"
#include "ui/native/view_fixture.hpp"
#include "ui/native/window_fixture.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;
using test_views::View;

json totp_setup() { return test_views::document("account.json", "totp_setup"); }

json plain(View& v) {
  const json doc = totp_setup();
  return v.draw([&](App& app) { account_screen(app, doc); });
}

json scrolled(View& v) {
  const json doc = totp_setup();
  return v.draw([&](App& app) {
    scroll_begin(app);
    account_screen(app, doc);
    scroll_end(app);
  });
}

json without_clips(const json& ops) {
  json out = json::array();
  for (const json& op : ops)
    if (op["op"] != "clip") out.push_back(op);
  return out;
}

const json* confirm(const json& frame) {
  for (const json& hit : frame["hits"])
    if (hit["act"] == 40 && hit["action"] == "confirm") return &hit;
  return nullptr;
}

TEST(Scroll, AtOffsetZeroTheViewDrawsAsUnscrolledWithHitsOnlyInTheBand) {
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    View v(arabic, 960, 640);
    v.app.view = 1;
    const json before = plain(v), after = scrolled(v);
    EXPECT_EQ(without_clips(after["ops"]), before["ops"]);
    EXPECT_EQ(after["ops"][1], (json{{"op", "clip"}, {"r", {0, 60, 960, 580}}}));
    EXPECT_EQ(after["ops"].back(), (json{{"op", "clip"}, {"r", nullptr}}));
    ASSERT_TRUE(confirm(before));
    EXPECT_FALSE(confirm(after));  // below the window: neither clickable nor focusable
    for (const json& hit : after["hits"]) {
      EXPECT_GE(hit["r"][1].get<float>(), 60);
      EXPECT_LE(hit["r"][1].get<float>() + hit["r"][3].get<float>(), 640);
    }
  }
}

TEST(Scroll, ScrollingBringsConfirmIntoTheWindowAndStopsAtTheEnd) {
  View v(false, 960, 640);
  v.app.view = 1;
  (void)scrolled(v);  // learns how tall the view is
  EXPECT_FALSE(scroll_by(v.app, -SCROLL_STEP));  // already at the top
  int steps = 0;
  while (scroll_by(v.app, SCROLL_STEP)) ++steps;
  EXPECT_GT(steps, 0);
  const float lowest = v.app.scroll.bottom;
  EXPECT_FLOAT_EQ(v.app.scroll.offset, lowest + SCROLL_MARGIN - 640);
  const json frame = scrolled(v);
  const json* button = confirm(frame);
  ASSERT_TRUE(button);
  EXPECT_LE((*button)["r"][1].get<float>() + 34, 640);
  // The card stays where it is; the content moved up under the header's band.
  EXPECT_EQ(frame["ops"][2]["r"], json::array({222, 66, 516, 530}));
  for (const json& hit : frame["hits"]) EXPECT_GE(hit["r"][1].get<float>(), 60);
  // The sign-out button (layout y 148) is cut off or gone, and no field control pokes above.
  for (const Field id : v.app.placed) EXPECT_GE(v.app.fields[id].r.y, 60) << int(id);
}

TEST(Scroll, AViewChangeStartsAtTheTop) {
  View v(false, 960, 640);
  v.app.view = 1;
  (void)scrolled(v);
  ASSERT_TRUE(scroll_by(v.app, SCROLL_STEP));
  (void)scrolled(v);
  EXPECT_FLOAT_EQ(v.app.scroll.offset, SCROLL_STEP);
  v.app.view = 0;  // a view that does not scroll, for one frame
  scroll_follow(v.app);
  v.app.view = 1;
  EXPECT_FALSE(scroll_by(v.app, -SCROLL_STEP));
  const json frame = scrolled(v);
  EXPECT_EQ(without_clips(frame["ops"]), plain(v)["ops"]);
}

}  // namespace
}  // namespace zepa::ui::native

namespace zepa::ui::native {
namespace {

// The whole window: the wheel and a focus move that finds nothing further scroll the account
// view, whose page is the authenticator set-up of the fixture.
class ScrollWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    h.window->size = {960, 640, 96};
    on_size();
    with_app([](App& app) {
      app.views.account = [](App& a, const Json&) {
        static const Json doc = totp_setup();
        account_screen(a, doc);
      };
      app.view = 1;
    });
  }
  float offset() {
    return with_app([](App& app) { return app.scroll.offset; });
  }
};

TEST_F(ScrollWindow, WheelAndTheLastFocusStepScrollTheView) {
  ASSERT_FALSE(confirm(frame()));
  on_wheel(-1);  // towards the user: further down
  EXPECT_FLOAT_EQ(offset(), SCROLL_STEP);
  on_wheel(3);
  EXPECT_FLOAT_EQ(offset(), 0);
  for (int i = 0; i < 40; ++i) on_key(Key::Down, false);
  EXPECT_GT(offset(), 0);
  const json last = frame();
  ASSERT_TRUE(confirm(last));
  EXPECT_LE((*confirm(last))["r"][1].get<float>() + 34, 640);
  with_app([](App& app) { app.view = 0; });
  (void)frame();
  with_app([](App& app) { app.view = 1; });
  (void)frame();
  EXPECT_FLOAT_EQ(offset(), 0);  // back on the view: at the top again
}

}  // namespace
}  // namespace zepa::ui::native
