/*
 * Paints a view without a real window and turns the result into JSON that tests can query. `View`
 * prepares an app on headless handles, and `draw` sends one paint through it; the free functions
 * then search the `hits` and `ops` arrays of that JSON. `CoverHome` changes environment variables
 * of the whole process, so it must be alive while the views it serves are drawn.
 */
#include "ui/native/view_fixture.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "os/env.hpp"
#include "os/file.hpp"
#include "ui/native/covers/covers.hpp"

namespace zepa::ui::native::test_views {

using nlohmann::json;

View::View(bool arabic, float width, float height) {
  app.arabic = arabic;
  app.width = width;
  app.height = height;
  app.palette = {rgb(0x0A0A0A), rgb(0x151515), rgb(0x0D0D0D), rgb(0x262626), rgb(0xF2F2EA),
                 rgb(0xA9AB9F), rgb(0x5C5E55), rgb(0xC9F02E), rgb(0x0B0D05), rgb(0xFF5A4F)};
  // Ids run from 0 without gaps. Only a field whose control was created gets an entry in
  // `app.fields`.
  for (Field id = 0; id < FIELD_COUNT; ++id)
    if (handles.fields->create(id, 120, id == field::PASSWORD)) app.fields[id] = {};
}

json View::draw(const std::function<void(App&)>& view) {
  EXPECT_TRUE(handles.canvas->begin(app.palette.background));
  // Without the clearing, regions of an earlier draw would still be in the returned frame.
  app.hits.clear();
  app.placed.clear();
  view(app);
  handles.canvas->end();
  return frame_json(app, *handles.canvas, *handles.fields);
}

CoverHome::CoverHome() : home(os::get_env("ZEPA_HOME")), curl(os::get_env("ZEPA_SIM_CURL")) {
  // The initialiser list has already saved the old values, so overwriting them is possible from
  // here on.
  os::set_env("ZEPA_HOME", dir.utf8());
  os::set_env("ZEPA_SIM_CURL", std::nullopt);
  (void)COVER_ASKED.add(570);
}

CoverHome::~CoverHome() {
  os::set_env("ZEPA_HOME", home);
  os::set_env("ZEPA_SIM_CURL", curl);
}

json document(const std::string& file, const std::string& name) {
  const auto bytes = os::read_file(std::string(ZEPA_FIXTURE_DIR) + "/ui/" + file);
  EXPECT_TRUE(bytes) << file;
  // An unreadable file becomes an empty object, so the missing name is reported below and no empty
  // optional is dereferenced.
  const json all = json::parse(bytes ? *bytes : "{}", nullptr, false);
  EXPECT_TRUE(all.contains(name)) << name;
  return all.value(name, json::object());
}

std::vector<json> hits_of(const json& frame, int act) {
  std::vector<json> out;
  for (const json& hit : frame["hits"])
    if (hit["act"] == act) out.push_back(hit);
  return out;
}

std::vector<int> acts(const json& frame) {
  std::vector<int> out;
  for (const json& hit : frame["hits"]) out.push_back(hit["act"].get<int>());
  return out;
}

std::vector<std::string> texts(const json& frame) {
  std::vector<std::string> out;
  for (const json& op : frame["ops"])
    if (op["op"] == "text" || op["op"] == "para") out.push_back(op["text"].get<std::string>());
  return out;
}

bool shows(const json& frame, const std::string& text) {
  const auto all = texts(frame);
  return std::find(all.begin(), all.end(), text) != all.end();
}

json op_of(const json& frame, const std::string& text) {
  for (const json& op : frame["ops"])
    if (op.contains("text") && op["text"] == text) return op;
  return nullptr;
}

}  // namespace zepa::ui::native::test_views
