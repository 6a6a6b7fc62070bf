// The window's behaviour between the operating system and the record: start-up of the record,
// its placement and minimum size, the close rule, resizing, and the handlers the window
// procedure and the message loop call (each borrows the record itself for its own work and
// releases it before `perform`). Window thread only; portable, so the native stand-in and the
// tests run the same handlers as the Win32 window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// The record at start-up: the fifteen fields made (a field that cannot be made is left out),
// the logo read from the page, one snapshot and one resize taken.
App make_app(Platform platform, StatePtr state, const os::Clock& clock, std::string_view page);

// The page's logo: the first path after class="mark", as figures in unit coordinates.
std::vector<std::vector<Point>> parse_logo(std::string_view page);

// Window size and place in pixels for a DPI and a screen, centred.
PixelRect initial_placement(unsigned dpi, int screen_width, int screen_height, bool setup);
// The smallest the window may be made, in pixels.
struct PixelSize {
  int width = 0, height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
PixelSize minimum_size(unsigned dpi);

// Whether closing hides the window rather than quitting: ZEPA_STAY is set (even empty), or
// `stay_online` is "1" while the cloud client is signed in.
bool close_hides();

// Re-reads the client size and DPI.
void resize(App& app);

// Mouse coordinates as a message carries them: signed 16-bit halves of `lparam`.
Point mouse_point(std::uint32_t lparam, float scale);

enum class Key : std::uint8_t { Tab, Left, Up, Right, Down, Enter, Space, Escape };

// XInput pad 0 as polled: none when no pad answers.
struct PadReading {
  std::uint16_t buttons = 0;
  std::int16_t lx = 0, ly = 0;
};
inline constexpr std::uint16_t PAD_UP = 0x1, PAD_DOWN = 0x2, PAD_LEFT = 0x4, PAD_RIGHT = 0x8;
inline constexpr std::uint16_t PAD_START = 0x10, PAD_A = 0x1000, PAD_B = 0x2000;

// The handlers. Pointer positions are in DIP.
void on_mouse_move(Point p);
void on_mouse_leave();
// The wheel turned by `notches` (WHEEL_DELTA units; positive away from the user).
void on_wheel(float notches);
void on_button_down(Point p);
void on_button_up(Point p);
void on_key(Key key, bool shift);
void on_pad(std::optional<PadReading> pad);
// The state timer and the refresh message: a snapshot; repaint when it changed (or always).
void on_state_timer();
void on_refresh();
void on_show();
void on_size();
// A paint message; afterwards every settings field the frame hid with the caret is saved.
void on_paint();
// EN_SETFOCUS / EN_KILLFOCUS of a field.
void on_field_focus(Field id, bool gained);
// Enter typed into a field: its rule runs and the key goes no further (true); false when the
// record is in use, so the key is dispatched as usual.
bool on_enter_in_field(Field id);
// Close: hides or ends the loop.
void on_close();

}  // namespace zepa::ui::native
