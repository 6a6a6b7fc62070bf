// Native stand-in for the notification area: recorded, and driven by a script of events.
#include "tray/tray.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/sim_log.hpp"
#include "tray/tray_internal.hpp"

namespace zepa::tray {
namespace {

using namespace std::chrono_literals;

constexpr std::intptr_t WINDOW = 1;  // stands for the hidden window's handle
// How often the script is read for appended events.
constexpr auto SCRIPT_PAUSE = 20ms;

struct Balloons {
  std::mutex mutex;
  std::condition_variable posted;
  int requests = 0;
};
Balloons& balloons() {
  static Balloons instance;
  return instance;
}

std::string cut(std::string_view text, std::size_t units) { return text::from_utf16(fitting(text, units)); }

void add_icon() { os::sim_log("tray add " + cut(tooltip(), TIP_UNITS)); }

void show_balloon() {
  const auto notice = take_pending();
  if (!notice) return;
  os::sim_log("tray change " + cut(notice->title, TITLE_UNITS) + " | " + cut(notice->text, TEXT_UNITS));
}

void play(std::string_view event) {
  if (event == "click" || event == "double" || event == "balloon") {
    call_show();
  } else if (event.starts_with("menu ")) {
    const MenuTexts texts = menu_texts();
    os::sim_log("tray menu " + texts.open + " | " + texts.quit);
    run_command(static_cast<int>(text::parse_u32(event.substr(5)).value_or(0)));
  } else if (event == "taskbar") {
    add_icon();
  }
}

// The events of complete lines after the first `played` ones; the count played so far.
std::size_t play_new(const std::string& script, std::size_t played) {
  const auto contents = os::read_file(script);
  if (!contents) return played;
  const std::vector<std::string_view> lines = text::split(*contents, '\n');
  for (std::size_t i = played; i + 1 < lines.size(); ++i, ++played) play(text::trim(lines[i]));
  return played;
}

void run_thread(std::optional<std::string> script) {
  HWND_RAW = WINDOW;
  TASKBAR_CREATED = 0xC000;  // the first id RegisterWindowMessageW can give
  add_icon();
  std::size_t played = 0;
  for (;;) {
    int requests = 0;
    {
      std::unique_lock lock(balloons().mutex);
      balloons().posted.wait_for(lock, SCRIPT_PAUSE, [] { return balloons().requests > 0; });
      requests = std::exchange(balloons().requests, 0);
    }
    for (; requests > 0; --requests) show_balloon();
    if (script) played = play_new(*script, played);
  }
}

}  // namespace

void start_thread() { std::thread(run_thread, os::get_env("ZEPA_SIM_TRAY")).detach(); }

void post_balloon(std::intptr_t) {
  {
    std::lock_guard lock(balloons().mutex);
    ++balloons().requests;
  }
  balloons().posted.notify_one();
}

void delete_icon(std::intptr_t) { os::sim_log("tray delete"); }

}  // namespace zepa::tray
