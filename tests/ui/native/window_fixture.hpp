// A window record on the headless fakes, installed for the test's thread, with a temporary
// home (the state document and the settings routes read and write it) and a manual clock.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "os/file.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "ui/native/record.hpp"
#include "ui/native/window.hpp"

namespace zepa::ui::native::test {

inline std::string fixture_page() {
  return os::read_file(std::string(ZEPA_FIXTURE_DIR) + "/ui/page.html").value_or("");
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install(make_app(headless_platform(h), state, clock, fixture_page()));
    h.fields->on_focus = on_field_focus;
    h.window->bring_up();
  }
  void TearDown() override { uninstall(); }

  // The record, for a look between handler calls (never held across one).
  template <class F>
  auto with_app(F&& f) {
    Borrow app = borrow();
    EXPECT_TRUE(app);
    return f(*app);
  }
  // Paints one frame as the window procedure does and gives its record.
  nlohmann::json frame() {
    on_paint();
    return with_app([&](App& app) { return frame_json(app, *h.canvas, *h.fields); });
  }
  // The centre of the first hit carrying `act`, on screen.
  Point centre_of(const Act& act) {
    return with_app([&](App& app) {
      for (const Hit& hit : app.hits) {
        if (hit.act == act) return Point{hit.r.x + hit.r.w / 2, hit.r.y + hit.r.h / 2};
      }
      ADD_FAILURE() << "no hit for Act " << number(act);
      return Point{};
    });
  }
  void click(Point p) {
    on_mouse_move(p);
    on_button_down(p);
    on_button_up(p);
  }
  // Writes settings.txt and lets the window see it.
  void settings_file(const std::string& lines) {
    ASSERT_TRUE(os::write_file_atomic(os::join_path(home.utf8(), "settings.txt"), lines));
    on_refresh();
  }
  std::string setting(const std::string& key) {
    std::string text = "\n";
    text += os::read_file(os::join_path(home.utf8(), "settings.txt")).value_or("");
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  }

  zepa::test::TempDir home;
  zepa::test::EnvGuard home_guard{"ZEPA_HOME", home.utf8()};
  zepa::test::EnvGuard stay_guard{"ZEPA_STAY", std::nullopt};
  zepa::test::ManualClock clock;
  Headless h;
  StatePtr state = std::make_shared<SharedState>();
};

}  // namespace zepa::ui::native::test
