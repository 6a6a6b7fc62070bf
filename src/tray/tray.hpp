// The control process's icon in the notification area: a hidden window on a thread of its own
// (window class "ZEPATray"), a menu to open the window or quit, a click that opens the window,
// and balloon notices asked for from any thread. Texts follow the settings' `lang`.
// Natively a stand-in records to the stand-ins' log (os/sim_log.hpp) "tray add TOOLTIP",
// "tray change TITLE | TEXT" (a balloon), "tray delete" and "tray menu OPEN | QUIT", and plays
// the events of the file ZEPA_SIM_TRAY names, one a line, each once as lines are appended:
// "click", "double", "balloon" (a click on the balloon), "menu N" (the menu, item N chosen; 0
// dismisses it) and "taskbar" (Explorer restarted).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace zepa::tray {

using Callback = std::function<void()>;

// The hidden window; 0 until it exists and again after `remove`.
extern std::atomic<std::intptr_t> HWND_RAW;
// The registered "TaskbarCreated" message; 0 until registered.
extern std::atomic<std::uint32_t> TASKBAR_CREATED;

// Once per process (a later call is dropped). `show` and `quit` run on the tray thread.
void start(Callback show, Callback quit);

// Prints "[tray] notification: TITLE: TEXT" and shows the notice as a balloon (title cut to 63
// UTF-16 units, text to 255); it replaces one not shown yet. Nothing at all before `start`;
// after `remove` only the line. Any thread; returns at once.
void notify(const std::string& title, const std::string& text);

// Deletes the icon; a second call does nothing. Any thread.
void remove();

// The UTF-16 units of `text` that fit a buffer of `size` units with its terminating zero:
// at most size - 1, never the first half of a surrogate pair alone.
std::u16string fitting(std::string_view text, std::size_t size);

template <class Unit, std::size_t N>
void copy_into(Unit (&buffer)[N], std::string_view text) {
  const std::u16string units = fitting(text, N);
  std::copy(units.begin(), units.end(), buffer);
  buffer[units.size()] = 0;
}

}  // namespace zepa::tray
