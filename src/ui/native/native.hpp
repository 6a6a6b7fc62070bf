// The native window as the control process starts it, and the two ways other threads reach
// it. On Windows the Direct2D window; natively a headless stand-in that plays the command
// file named by ZEPA_SIM_WINDOW (one command per line, read every 33 ms tick: "move X Y",
// "down X Y", "up X Y", "click X Y", "wheel N" (notches, negative towards the user), "leave", "key NAME [shift]" with NAME one of tab, left,
// up, right, down, enter, space, escape, "type TEXT", "blur", "pad BITS [LX LY]" (hex bits),
// "answer N" or "answer none" for the next popup, "close", "show", "minimise", "size W H",
// "dpi N") and appends every painted frame as one JSON line (record.hpp) to
// "window-frames.jsonl" in the configuration folder. ZEPA_SIM_WINDOW_FAIL names a start-up
// step that fails there: module, class, create, direct2d or directwrite.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/result.hpp"
#include "ui/state.hpp"

namespace zepa::ui::native {

// The main window's handle for other threads; 0 while there is none.
extern std::atomic<std::uintptr_t> MAIN;

// Runs the window on the calling thread until it is closed for good; the error text of the
// start-up step that failed (the caller then falls back to the browser page).
Status run(const StatePtr& state);

// Any thread; nothing while there is no window. Bring the window up; take a snapshot and
// repaint.
void show();
void refresh_soon();

}  // namespace zepa::ui::native
