/*
 * Stands in for the player window where none is drawn: a process-wide record under one mutex, with
 * a number as the window handle. `create` issues the number, `pump` blocks its thread until a
 * close arrives, and `post` delivers that close from another thread.
 */
#include "client/window.hpp"

#include <condition_variable>
#include <mutex>

namespace zepa::client::window {
namespace {

struct Headless {
  std::mutex mutex;
  std::condition_variable changed;
  std::uintptr_t current = 0;  // the window `pump` serves; 0 once it is gone
  std::uintptr_t next = 1;
  bool closing = false;
  Params setup;
};

Headless& headless() {
  static Headless state;
  return state;
}

}  // namespace

Result<Handle> create(const Params& params) {
  Headless& state = headless();
  std::lock_guard lock(state.mutex);
  state.current = state.next++;
  state.closing = false;
  state.setup = params;
  return Handle{state.current};
}

void pump() {
  Headless& state = headless();
  std::unique_lock lock(state.mutex);
  // The condition is tested before sleeping, so a close posted ahead of `pump` is not lost.
  state.changed.wait(lock, [&] { return state.current == 0 || state.closing; });
  state.current = 0;
}

void post(Handle window, Message message) {
  if (message != Message::Close) return;
  Headless& state = headless();
  {
    std::lock_guard lock(state.mutex);
    // A handle from an earlier `create` must not close the present window.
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
