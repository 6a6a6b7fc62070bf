/*
 * Stands in for the player window where there is no display. Creation stores the parameters in one
 * process-wide record, and the pump then plays the input script from ZEPA_SIM_INPUT against the
 * clock, sending the resulting events to the session's channel. A close request from another
 * thread sets a flag in that record and wakes the pump. Creation has to come first, because the
 * pump returns at once when no window is current.
 */
#include "client/window/window.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "client/input/input.hpp"
#include "client/window/window_layout.hpp"
#include "client/window/window_script.hpp"
#include "client/window/window_shared.hpp"
#include "os/clock.hpp"
#include "os/env.hpp"

namespace zepa::client::window {
namespace {

// The mutex guards every other field, and `changed` is notified after `closing` is set. Handles
// count up from 1, which leaves 0 to mean no window.
struct Headless {
  std::mutex mutex;
  std::condition_variable changed;
  std::uintptr_t current = 0;  // the window `pump` serves; 0 once it is gone
  std::uintptr_t next = 1;
  bool closing = false;
  Params setup;
  os::MonotonicClock::time_point created;
};

// Headless cursors are only numbers, counted so that tests see every one destroyed.
std::atomic<std::uintptr_t> next_cursor{0x1000};
std::atomic<std::size_t> cursors_alive{0};

Headless& headless() {
  static Headless state;
  return state;
}

// An unset variable and a malformed script both give no steps, so the pump then only waits for the
// close.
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
    // A script that has run out leaves the window open until it is closed.
    if (next == script.size()) {
      state.changed.wait(lock, [&] { return state.current == 0 || state.closing; });
      break;
    }
    // Measured from creation, not from the previous step, so late wake-ups do not add up.
    const auto due = state.created + std::chrono::milliseconds(script[next].at_ms);
    // The wait gives up the lock, which lets a close request in. It returns true only when the
    // window is closing or gone; a plain timeout means the step is due.
    if (state.changed.wait_until(lock, due, [&] { return state.current == 0 || state.closing; })) break;
    // Every message due by now, as the window procedure would get them in one go.
    burst.clear();
    // One clock reading bounds the burst: waking at 110 ms plays steps set for 100 and 105
    // together and leaves one set for 120.
    const auto now = os::MonotonicClock::now();
    while (!quit && next < script.size() && state.created + std::chrono::milliseconds(script[next].at_ms) <= now)
      quit = window.play(script[next++], emit) == Played::Quit;
    // Also reached after a quit step, so events played before it in the same burst still go out.
    if (setup.events != nullptr && !burst.empty()) (void)setup.events->send_all(burst);
  }
  state.current = 0;
}

void post(Handle window, Message message) {
  if (message != Message::Close) return;
  Headless& state = headless();
  {
    std::lock_guard lock(state.mutex);
    // Handles are not reused, so a late close for an earlier window cannot end the current one.
    if (window.value == 0 || window.value != state.current) return;
    state.closing = true;
  }
  state.changed.notify_all();
}

std::uintptr_t make_cursor(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                           std::int32_t /*hot_x*/, std::int32_t /*hot_y*/) {
  if (!cursor_fits(width, height, bgra.size())) return 0;
  ++cursors_alive;
  return next_cursor++;
}

void destroy_cursor(std::uintptr_t cursor) {
  if (cursor != 0) --cursors_alive;
}

std::size_t live_cursors() { return cursors_alive; }

Params last_params() {
  Headless& state = headless();
  std::lock_guard lock(state.mutex);
  return state.setup;
}

}  // namespace zepa::client::window
