// The covers as the games view uses them, in a process of its own for the covers end-to-end
// test: a headless window record whose frames ask for covers. One command per line of
// standard input, one JSON line back:
//   frame STEAM...  each word a JSON value of a game's `steam` member; the answer has, per
//                   value, "tile" (no appid: the letter tile), "none" (no picture yet) or the
//                   picture's [width, height]
//   drop            the render target is lost
//   asked APPID     whether this process has started that cover's download
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "os/clock.hpp"
#include "os/console.hpp"
#include "os/startup.hpp"
#include "ui/native/covers/covers.hpp"
#include "ui/native/record.hpp"

int main() {
  using namespace zepa;
  using namespace zepa::ui::native;
  os::process_setup();
  os::SystemClock clock;
  Headless handles;
  App app{headless_platform(handles), std::make_shared<ui::SharedState>(), clock};
  while (const auto line = os::read_stdin_line()) {
    std::istringstream in(*line);
    std::string command;
    in >> command;
    nlohmann::json answer;
    if (command == "frame") {
      answer = nlohmann::json::array();
      handles.canvas->begin(app.palette.background);
      for (std::string word; in >> word;) {
        const auto appid = steam_appid(nlohmann::json::parse(word, nullptr, false));
        if (!appid) {
          answer.push_back("tile");
        } else if (const auto image = cover_bitmap(app, *appid)) {
          answer.push_back({image->width, image->height});
        } else {
          answer.push_back("none");
        }
      }
      handles.canvas->end();
    } else if (command == "drop") {
      handles.canvas->drop_target();
      answer = "dropped";
    } else if (command == "asked") {
      std::uint32_t appid = 0;
      in >> appid;
      answer = COVER_ASKED.contains(appid);
    } else {
      os::die("unknown command: " + command);
    }
    if (!os::write_stdout(answer.dump() + "\n")) return 1;
  }
  return 0;
}
