/*
 * Runs the window without a screen, so the shared handlers can be driven by text commands and
 * watched through a log. The loop in run takes complete lines from the command file, turns them
 * into handler calls through Simulation, then runs one tick, which may paint and append the frame
 * as a line of JSON. Other threads never touch the window here: they set a flag, and the next tick
 * acts on it. MAIN is nonzero only while run is active, and requests made outside that time are
 * dropped.
 */
#include "ui/native/native.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "ui/native/record.hpp"
#include "ui/native/window.hpp"
#include "ui/assets.hpp"

namespace zepa::ui::native {

std::atomic<std::uintptr_t> MAIN{0};

namespace {

using namespace std::chrono_literals;

constexpr auto TICK = 33ms;
constexpr auto STATE_PERIOD = 250ms;
constexpr int SCREEN_WIDTH = 1920, SCREEN_HEIGHT = 1080;

std::atomic<bool> WANT_REFRESH{false}, WANT_SHOW{false};

std::optional<Key> key_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Key> KEYS[] = {
      {"tab", Key::Tab},   {"left", Key::Left},   {"up", Key::Up},       {"right", Key::Right},
      {"down", Key::Down}, {"enter", Key::Enter}, {"space", Key::Space}, {"escape", Key::Escape}};
  for (const auto& [word, key] : KEYS) {
    if (word == name) return key;
  }
  return std::nullopt;
}

// The sign is taken off before the unsigned parse and put back afterwards, so -120 works. A word
// that parse_u32 refuses counts as 0.
int whole(std::string_view word) {
  const bool negative = word.starts_with('-');
  if (negative) word.remove_prefix(1);
  const auto value = text::parse_u32(word);
  if (!value) return 0;
  return negative ? -static_cast<int>(*value) : static_cast<int>(*value);
}

// The headless window's loop: what the system's message queue would deliver.
class Simulation {
 public:
  explicit Simulation(Headless handles) : h_(handles) {}

  void command(std::string_view line) {
    const auto words = text::split(text::trim(line), ' ');
    const std::string_view verb = words[0];
    // A missing argument reads as an empty word instead of reaching past the end of the list.
    const auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string_view(); };
    // Commands give pixels and the handlers want DIP: at 144 DPI, "move 300 150" becomes (200,
    // 100).
    const auto at = [&] {
      const float scale = static_cast<float>(h_.window->size.dpi) / 96.0f;
      return Point{static_cast<float>(whole(arg(1))) / scale, static_cast<float>(whole(arg(2))) / scale};
    };
    if (verb == "move") {
      on_mouse_move(at());
    } else if (verb == "down") {
      on_button_down(at());
    } else if (verb == "up") {
      on_button_up(at());
    } else if (verb == "click") {
      on_mouse_move(at());
      on_button_down(at());
      on_button_up(at());
    } else if (verb == "wheel") {
      on_wheel(static_cast<float>(whole(arg(1))));
    } else if (verb == "leave") {
      on_mouse_leave();
    } else if (verb == "key") {
      if (const auto key = key_named(arg(1))) press(*key, arg(2) == "shift");
    } else if (verb == "type") {
      // Taken from the line itself, not from the split words, so spaces inside the text survive.
      // Only the one space after the verb is dropped.
      const std::string_view rest = text::trim(line).substr(verb.size());
      h_.fields->type(rest.empty() ? rest : rest.substr(1));
    } else if (verb == "blur") {
      h_.window->focus_main();
    } else if (verb == "pad") {
      // The reading stays in force until the next pad command, since each tick passes it on again.
      // "pad 1000" therefore holds A down, and "pad 0" has to follow before A can be pressed anew.
      pad_ = PadReading{static_cast<std::uint16_t>(text::parse_hex_u32(arg(1)).value_or(0)),
                        static_cast<std::int16_t>(whole(arg(2))), static_cast<std::int16_t>(whole(arg(3)))};
    } else if (verb == "answer") {
      std::optional<std::size_t> answer;
      // "none" queues an empty answer; other words that are not numbers queue 0.
      if (arg(1) != "none") answer = text::parse_u32(arg(1)).value_or(0);
      h_.window->answers.push_back(answer);
    } else if (verb == "close") {
      on_close();
    } else if (verb == "show") {
      on_show();
    } else if (verb == "minimise") {
      h_.window->minimised = true;
    } else if (verb == "size") {
      h_.window->size.width = whole(arg(1));
      h_.window->size.height = whole(arg(2));
      on_size();
    } else if (verb == "dpi") {
      // Kept at 1 or more, because positions are divided by the scale made from it.
      h_.window->size.dpi = static_cast<unsigned>(std::max(whole(arg(1)), 1));
      on_size();
    }
  }

  // Keys reach the field with the caret; the message loop takes Enter and Tab from it first.
  void press(Key key, bool shift) {
    if (const auto field = h_.fields->focused()) {
      if (key == Key::Enter) (void)on_enter_in_field(*field);
      if (key == Key::Tab) h_.window->focus_main();
      // With the caret in a field, the other keys stop here and do not move the focus or change
      // the view.
      return;
    }
    on_key(key, shift);
  }

  // Painting comes last, so all changes from this tick's commands, requests, pad and timer end up
  // in one frame.
  void tick(bool state_timer) {
    if (WANT_SHOW.exchange(false)) on_show();
    if (WANT_REFRESH.exchange(false)) on_refresh();
    on_pad(pad_);
    if (state_timer) on_state_timer();
    if (h_.window->invalidated > 0 && h_.window->visible()) {
      // Cleared before painting, so a repaint asked for during on_paint is kept for the next tick.
      // While the window is not visible the count stays, and the frame is painted once it is.
      h_.window->invalidated = 0;
      on_paint();
      write_frame();
    }
  }

  bool ended() const { return h_.window->quit_code.has_value(); }

 private:
  void write_frame() {
    Borrow app = borrow();
    if (!app) return;
    nlohmann::json frame = frame_json(*app, *h_.canvas, *h_.fields);
    frame["shown"] = h_.window->visible();
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them. No indent
    // is used, so a frame takes exactly one line.
    const std::string line = frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (std::FILE* file = std::fopen(proto::config_file("window-frames.jsonl").c_str(), "ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }

  Headless h_;
  std::optional<PadReading> pad_;
};

// The command file, read on from where the last tick stopped, whole lines only.
class CommandFile {
 public:
  explicit CommandFile(std::string path) : path_(std::move(path)) {}
  // The file is read whole each time and done_ marks the first byte not yet used. With "size 800
  // 600", a line break and "click 1" in the file, the first call returns the size line and sets
  // done_ to 13; the click waits until its own line break is written.
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    if (path_.empty()) return lines;
    const auto text = os::read_file(path_);
    if (!text || text->size() <= done_) return lines;
    const std::size_t last = text->rfind('\n');
    if (last == std::string::npos || last < done_) return lines;
    for (const auto piece : text::split(std::string_view(*text).substr(done_, last - done_), '\n')) {
      // Blank lines are left out, so command can rely on finding a verb.
      if (!text::trim(piece).empty()) lines.emplace_back(piece);
    }
    done_ = last + 1;
    return lines;
  }

 private:
  std::string path_;
  std::size_t done_ = 0;
};

}  // namespace

void show() {
  // Leaves the work to the loop, as on_show may only run on the window's thread.
  if (MAIN.load() != 0) WANT_SHOW = true;
}

void refresh_soon() {
  if (MAIN.load() != 0) WANT_REFRESH = true;
}

Status run(const StatePtr& state) {
  const std::string failing = os::get_env("ZEPA_SIM_WINDOW_FAIL").value_or("");
  const auto simulated = [](std::string_view what) { return fail(fmt::format("{}: simulated failure (1)", what), 1); };
  if (failing == "module") return simulated("module");
  if (failing == "class") return simulated("register class");
  if (failing == "create") return simulated("create window");

  Headless handles;
  Platform platform = headless_platform(handles);
  const PixelRect placed = initial_placement(96, SCREEN_WIDTH, SCREEN_HEIGHT, SETUP_MODE);
  // Set before make_app, which reads the client size and DPI to lay out the record.
  handles.window->size = {placed.w, placed.h, 96};
  MAIN = 1;
  if (failing == "direct2d" || failing == "directwrite") {
    // MAIN was already set, so this early return has to clear it, or later requests would be
    // accepted with no loop to serve them.
    MAIN = 0;
    return simulated(failing == "direct2d" ? "Direct2D" : "DirectWrite");
  }
  static const os::SystemClock CLOCK;
  install(make_app(std::move(platform), state, CLOCK, assets::page()));
  // Connected after install, because on_field_focus works on the installed record.
  handles.fields->on_focus = on_field_focus;
  if (!START_HIDDEN.load()) handles.window->bring_up();

  Simulation simulation(handles);
  CommandFile commands(os::get_env("ZEPA_SIM_WINDOW").value_or(""));
  auto next_state = os::MonotonicClock::now();
  while (!simulation.ended()) {
    for (const std::string& line : commands.take()) {
      simulation.command(line);
      // Lines after the one that ended the window are dropped, but the tick below still runs once
      // more.
      if (simulation.ended()) break;
    }
    const auto now = os::MonotonicClock::now();
    const bool state_timer = now >= next_state;
    // Counted from now, not from the missed time, so a slow pass gives one timer call and not a
    // burst. With 33 ms sleeps it falls due on about every eighth pass.
    if (state_timer) next_state = now + STATE_PERIOD;
    simulation.tick(state_timer);
    std::this_thread::sleep_for(TICK);
  }
  // Cleared before the record goes, so new requests are turned away while it is being removed.
  MAIN = 0;
  uninstall();
  return ok();
}

}  // namespace zepa::ui::native
