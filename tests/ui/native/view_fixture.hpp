// A headless window record for view tables: the dark palette, the fifteen fields, a window
// size and a language; `draw` paints one view into a fresh frame and returns it as recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "ui/native/record.hpp"

namespace zepa::ui::native::test_views {

struct View {
  test::ManualClock clock;
  Headless handles;
  App app{headless_platform(handles), std::make_shared<SharedState>(), clock};

  View(bool arabic, float width, float height);
  nlohmann::json draw(const std::function<void(App&)>& view);
};

// Covers live in a home of the test's own, curl is missing and the Dota cover (570) counts as
// asked for, so no view table starts a download thread.
struct CoverHome {
  test::TempDir dir;
  std::optional<std::string> home, curl;
  CoverHome();
  ~CoverHome();
};

// The named state document of a fixture file in tests/fixtures/ui/.
nlohmann::json document(const std::string& file, const std::string& name);

// The hits of one Act number, in order.
std::vector<nlohmann::json> hits_of(const nlohmann::json& frame, int act);
// The Act numbers of a frame's hits, in order.
std::vector<int> acts(const nlohmann::json& frame);
// The texts of a frame's text and paragraph operations, in order.
std::vector<std::string> texts(const nlohmann::json& frame);
bool shows(const nlohmann::json& frame, const std::string& text);
// The first operation drawing exactly `text`, or null.
nlohmann::json op_of(const nlohmann::json& frame, const std::string& text);

}  // namespace zepa::ui::native::test_views
