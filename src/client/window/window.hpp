// The player window: made on the player's main thread, which then pumps its messages until the
// window is gone. Other threads only post to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.hpp"

namespace zepa::client {
class EventChannel;
}

namespace zepa::client::window {

// The window's handle as a number; copies all name the same window, which none of them owns.
struct Handle {
  std::uintptr_t value = 0;
};

struct Params {
  std::uint32_t picture_width = 0, picture_height = 0;
  bool fullscreen = false;
  // Hot-key letters: quit, fullscreen, game mouse, next screen, input lock.
  char key_quit = 'Q', key_full = 'F', key_mouse = 'M', key_screen = 'S', key_lock = 'Z';
  bool overlay = false;
  bool hook = false;  // the low-level keyboard hook
  // Where the window's input events go (the input thread's channel); it outlives the window.
  EventChannel* events = nullptr;
};

// The operating system's error when the window cannot be made.
Result<Handle> create(const Params& params);

// Runs the calling thread's message loop until the window has been closed and destroyed.
void pump();

enum class Message {
  Close,   // WM_CLOSE: ends the player
  Title,   // WM_APP+1: new title and overlay texts
  Cursor,  // WM_APP+2: a new host cursor
};
// From any thread; a window that is gone ignores it.
void post(Handle window, Message message);

// A colour cursor of straight-alpha BGRA pixels (rows from the top) with its hot spot; 0 when
// the pixels do not cover width × height or the system refuses. Any thread.
std::uintptr_t make_cursor(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                           std::int32_t hot_x, std::int32_t hot_y);
void destroy_cursor(std::uintptr_t cursor);
// Cursors made and not yet destroyed (tests only).
std::size_t live_cursors();

// The native stand-in is headless: no window appears; `pump` plays the window messages of
// ZEPA_SIM_INPUT (see parse_input_script) from the window's creation on, all messages due at
// one moment as one burst on the channel, and returns after a Close or the quit hot key.
// `last_params` gives what the last `create` was asked (tests only).
Params last_params();

}  // namespace zepa::client::window
