#include "client/window/window.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "client/input/input.hpp"
#include "client/window/window_script.hpp"
#include "os/clock.hpp"
#include "os/env.hpp"

namespace zepa::client::window {
namespace {

struct Headless {
  std::mutex mutex;
  std::condition_variable changed;
  std::uintptr_t current = 0;  // the window `pump` serves; 0 once it is gone
  std::uintptr_t next = 1;
  bool closing = false;
  Params setup;
  os::MonotonicClock::time_point created;
};

Headless& headless() {
  static Headless state;
  return state;
}

Letters letters_of(const Params& params) {
  const auto letter = [](char value) { return static_cast<std::uint8_t>(value); };
  return with_defaults(letter(params.key_quit), letter(params.key_full), letter(params.key_mouse),
                       letter(params.key_screen), letter(params.key_lock));
}

std::vector<ScriptStep> input_script() {
  const auto text = os::get_env("ZEPA_SIM_INPUT");
  return text ? parse_input_script(*text).value_or(std::vector<ScriptStep>{}) : std::vector<ScriptStep>{};
}

}  // namespace

Result<Handle> create(const Params& params) {
  Headless& state = headless();
  std::lock_guard lock(state.mutex);
  state.current = state.next++;
  state.closing = false;
  state.setup = params;
  state.created = os::MonotonicClock::now();
  return Handle{state.current};
}

void pump() {
  Headless& state = headless();
  std::unique_lock lock(state.mutex);
  const Params setup = state.setup;
  const std::vector<ScriptStep> script = input_script();
  ScriptedWindow window(letters_of(setup), setup.picture_width, setup.picture_height);
  std::vector<proto::InputEvent> burst;
  const Emit emit = [&burst](proto::InputEvent event) { burst.push_back(event); };
  std::size_t next = 0;
  bool quit = false;
  while (!quit && state.current != 0 && !state.closing) {
    if (next == script.size()) {
      state.changed.wait(lock, [&] { return state.current == 0 || state.closing; });
      break;
    }
    const auto due = state.created + std::chrono::milliseconds(script[next].at_ms);
    if (state.changed.wait_until(lock, due, [&] { return state.current == 0 || state.closing; })) break;
    // Every message due by now, as the window procedure would get them in one go.
    burst.clear();
    const auto now = os::MonotonicClock::now();
    while (!quit && next < script.size() && state.created + std::chrono::milliseconds(script[next].at_ms) <= now)
      quit = window.play(script[next++], emit) == Played::Quit;
    if (setup.events != nullptr && !burst.empty()) (void)setup.events->send_all(burst);
  }
  state.current = 0;
}

void post(Handle window, Message message) {
  if (message != Message::Close) return;
  Headless& state = headless();
  {
    std::lock_guard lock(state.mutex);
    if (window.value == 0 || window.value != state.current) return;
    state.closing = true;
  }
  state.changed.notify_all();
}

Params last_params() {
  Headless& state = headless();
  std::lock_guard lock(state.mutex);
  return state.setup;
}

}  // namespace zepa::client::window
