/*
 * Holds the process-wide window record, fills it once from the first setup and sends input events
 * through the channel stored in it. The channel pointer is read and replaced under its mutex, so
 * clearing it cannot overlap a send.
 */
#include "client/window/window_shared.hpp"

#include <algorithm>

#include "client/input/input.hpp"

namespace zepa::client::window {

Shared SHARED;

Shared& shared() { return SHARED; }

Letters letters_of(const Params& params) {
  const auto letter = [](char value) { return static_cast<std::uint8_t>(value); };
  return with_defaults(letter(params.key_quit), letter(params.key_full), letter(params.key_mouse),
                       letter(params.key_screen), letter(params.key_lock));
}

bool set_up(Shared& record, const Setup& setup) {
  if (record.ready) return false;
  {
    std::lock_guard lock(record.events_mutex);
    record.events = setup.events;
  }
  record.picture_w = setup.picture_w;
  record.picture_h = setup.picture_h;
  // A side of 0 or less is stored as 1, so the record starts with a non-empty client area.
  record.client_w = static_cast<std::uint32_t>(std::max(setup.client_w, 1));
  record.client_h = static_cast<std::uint32_t>(std::max(setup.client_h, 1));
  record.letters = setup.letters;
  record.arabic = setup.arabic;
  record.hook = setup.hook;
  record.captured = true;
  record.relative = false;
  record.overlay_wanted = false;
  record.host_cursor_hidden = false;
  // Stored last: a thread that sees `ready` set also sees the plain fields written above, such as
  // the letters.
  record.ready = true;
  return true;
}

void emit(Shared& record, proto::InputEvent event) {
  std::lock_guard lock(record.events_mutex);
  if (record.events != nullptr) (void)record.events->send(event);
}

}  // namespace zepa::client::window
