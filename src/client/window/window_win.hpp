// The pieces of the Windows player window that its procedures share: the hint bar, the
// overlay, the cursor and the keyboard hook beside the window procedure.
#pragma once

#include <string>

#include "os/win.hpp"

namespace zepa::client::window {

LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK key_hook(int code, WPARAM wparam, LPARAM lparam);

// Shows the text for five seconds at the top of the player window's client area.
void show_hint(HWND window, const std::string& text);
void create_overlay(HWND window, HINSTANCE instance);
void place_overlay(HWND window);
// The pointer's look over the client area: none in game-mouse mode or while the host hides its
// own, else the host's shape, else the arrow.
void apply_cursor();

}  // namespace zepa::client::window
