/*
 * Creates the Win32 player window, runs its message loop and turns its messages into input events
 * for the host. Creation fills the shared record before the window exists, since the window
 * procedure falls back to system defaults until that record is ready. Other threads change the
 * title or cursor by storing the data in the record and posting a message, which the window thread
 * then picks up. Creation and the pump belong on the same thread, because Windows delivers a
 * window's messages to the thread that created it.
 */
#include "client/window/window.hpp"

#include <algorithm>
#include <utility>

#include "client/window/window_layout.hpp"
#include "client/window/window_shared.hpp"
#include "client/window/window_win.hpp"
#include "os/error.hpp"
#include "settings/settings.hpp"

namespace zepa::client::window {
namespace {

constexpr wchar_t CLASS_NAME[] = L"ZEPAPlayer";
constexpr UINT TITLE_MESSAGE = WM_APP + 1;
constexpr UINT CURSOR_MESSAGE = WM_APP + 2;
constexpr UINT_PTR HINT_TIMER = 59328;
constexpr std::uint8_t KIND_BUTTON = proto::input_kind(proto::InputKind::Button),
                       KIND_NEXT_SCREEN = proto::input_kind(proto::InputKind::NextScreen);

HWND handle_of(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

void send(proto::InputEvent event) { emit(SHARED, event); }
const Emit EMIT = send;

Params& last() {
  static Params setup;
  return setup;
}

void release_all_keys() { SHARED.held_keys.release_all(EMIT); }

void set_relative(HWND window, bool on) {
  // The exchange makes a repeated call do nothing. ShowCursor keeps a counter, so an unpaired call
  // would leave the pointer hidden or shown too long.
  if (SHARED.relative.exchange(on) == on) return;
  // Usage page 1 with usage 2 is the generic mouse. Removing the registration requires a null
  // target window.
  const RAWINPUTDEVICE mouse{1, 2, on ? 0u : static_cast<DWORD>(RIDEV_REMOVE), on ? window : nullptr};
  (void)RegisterRawInputDevices(&mouse, 1, sizeof(mouse));
  if (!on) {
    ClipCursor(nullptr);
    ShowCursor(TRUE);
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  // ClipCursor takes screen coordinates, so both client corners are converted first.
  POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  ClientToScreen(window, &corners[0]);
  ClientToScreen(window, &corners[1]);
  const RECT clip{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ClipCursor(&clip);
  ShowCursor(FALSE);
}

void toggle_fullscreen(HWND window) {
  std::optional<Placement> saved;
  {
    std::lock_guard lock(SHARED.windowed_mutex);
    // `windowed` holds a placement exactly while the window is full screen. The exchange takes it
    // out for the way back; finding none means the window is to go full screen, and its present
    // placement is stored.
    saved = std::exchange(SHARED.windowed, std::nullopt);
    if (!saved) {
      RECT outer{};
      GetWindowRect(window, &outer);
      SHARED.windowed = Placement{static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE)), outer.left,
                                  outer.top, outer.right, outer.bottom};
    }
  }
  if (saved) {
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(saved->style));
    // SWP_FRAMECHANGED makes the system recalculate the frame; without it the new style would not
    // fully take effect.
    SetWindowPos(window, nullptr, saved->left, saved->top, saved->right - saved->left, saved->bottom - saved->top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
    return;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  // The whole monitor, not its work area, so the taskbar is covered too.
  const RECT& area = monitor.rcMonitor;
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
  SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_FRAMECHANGED);
}

void show_capture_hint(HWND window, bool captured) {
  show_hint(window, hint_text(captured ? Hint::Captured : Hint::Free, SHARED.arabic,
                              static_cast<char>(SHARED.letters.lock)));
}

// Does nothing when the state is unchanged, so the hint appears only on a real switch. On release
// the host gets its key-ups before the pointer is freed.
void set_captured(HWND window, bool on) {
  if (SHARED.captured.exchange(on) == on) return;
  if (!on) {
    release_all_keys();
    set_relative(window, false);
  }
  show_capture_hint(window, on);
}

LRESULT key_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  // GetKeyState sets the high bit of its signed result while a key is down, which makes the value
  // negative.
  const KeyMessage key{static_cast<std::uint32_t>(wparam), static_cast<std::int64_t>(lparam), down,
                       GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0, GetKeyState(VK_SHIFT) < 0};
  const KeyResult result = on_key(key, SHARED.letters, SHARED.captured, SHARED.held_keys, EMIT);
  switch (result.hot_key) {
    case HotKey::Quit:
      // WM_DESTROY is handled inside this call; it frees the pointer and posts the quit that ends
      // the pump.
      DestroyWindow(window);
      return 0;
    case HotKey::Full:
      // Ctrl, Alt and Shift may already have gone to the host as ordinary key-downs. Releasing
      // them here keeps them from staying pressed there while the window changes.
      release_all_keys();
      toggle_fullscreen(window);
      return 0;
    case HotKey::Mouse:
      release_all_keys();
      set_relative(window, !SHARED.relative);
      return 0;
    case HotKey::Screen:
      send({KIND_NEXT_SCREEN, 0, 0});
      show_hint(window, hint_text(Hint::NextScreen, SHARED.arabic, static_cast<char>(SHARED.letters.lock)));
      return 0;
    case HotKey::Lock:
      set_captured(window, !SHARED.captured);
      return 0;
    case HotKey::None:
      break;
  }
  return result.outcome == KeyOutcome::Default ? DefWindowProcW(window, message, wparam, lparam) : 0;
}

// A click while free only takes input back; its release then arrives captured and goes out
// alone.
LRESULT button(HWND window, std::int32_t index, bool down, bool x_button) {
  // Windows expects TRUE from a handled XBUTTON message and 0 from the other button messages.
  const LRESULT handled = x_button ? TRUE : 0;
  if (down) {
    if (!SHARED.captured) {
      set_captured(window, true);
      return handled;
    }
    // With the mouse captured, the button's release reaches this window even when the pointer has
    // left it.
    SetCapture(window);
    send({KIND_BUTTON, index, 1});
    return handled;
  }
  if (!SHARED.captured) return 0;
  ReleaseCapture();
  send({KIND_BUTTON, index, 0});
  return handled;
}

void raw_input(LPARAM lparam) {
  // A mouse record is a 24-byte header and 24 bytes of RAWMOUSE.
  alignas(8) BYTE buffer[48];
  UINT size = sizeof(buffer);
  const UINT got =
      GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
  // A failed call, including one whose record does not fit the buffer, returns -1 as unsigned.
  // Records shorter than a full RAWINPUT, as from a keyboard, are dropped as well.
  if (got == static_cast<UINT>(-1) || got < sizeof(RAWINPUT)) return;
  const auto* record = reinterpret_cast<const RAWINPUT*>(buffer);
  const auto event = raw_mouse_event(record->header.dwType, record->data.mouse.usFlags, record->data.mouse.lLastX,
                                     record->data.mouse.lLastY);
  if (event) send(*event);
}

void new_title(HWND window) {
  std::wstring title;
  {
    // The text is converted under the lock, but the window is updated after it, so the writing
    // thread does not wait for window calls.
    std::lock_guard lock(SHARED.title_mutex);
    title = os::win::wide(SHARED.title);
  }
  SetWindowTextW(window, title.c_str());
  // The overlay is created with the first title message after it was asked for; the exchange uses
  // up the request, so later titles only refresh it.
  if (SHARED.overlay_wanted.exchange(false)) create_overlay(window, GetModuleHandleW(nullptr));
  if (const HWND overlay = handle_of(SHARED.overlay)) {
    place_overlay(window);
    InvalidateRect(overlay, nullptr, TRUE);
  }
}

void new_cursor() {
  // Takes the waiting handle so that it is used once. If two cursors arrive before the first
  // message is handled, the second message finds 0 and only reapplies the current state.
  const std::uintptr_t next = SHARED.next_cursor.exchange(0);
  if (next == 0) {
    apply_cursor();
    return;
  }
  const std::uintptr_t replaced = SHARED.cursor.exchange(next);
  // The new cursor is applied before the old one is destroyed, since a cursor must not be
  // destroyed while in use.
  apply_cursor();
  destroy_cursor(replaced);
}

}  // namespace

LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!SHARED.ready) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_DESTROY:
      set_relative(window, false);
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // A minimised window reports 0 × 0; the last real size is kept, so mouse scaling never sees
      // an empty area from here.
      if (LOWORD(lparam) != 0 && HIWORD(lparam) != 0) {
        SHARED.client_w = LOWORD(lparam);
        SHARED.client_h = HIWORD(lparam);
      }
      [[fallthrough]];
    case WM_MOVE:
      if (SHARED.overlay != 0) place_overlay(window);
      return 0;
    case WM_KILLFOCUS:
      // After focus is lost the key-ups go to another window, so the host would otherwise see
      // these keys as held.
      release_all_keys();
      set_relative(window, false);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, which keeps the system from painting over the picture.
      return 1;
    case WM_SETCURSOR:
      // Borders and title bar keep the system's own cursors, such as the resize arrows.
      if (LOWORD(lparam) != HTCLIENT) break;
      apply_cursor();
      return 1;
    case WM_INPUT:
      // Leaves the switch instead of returning, because DefWindowProcW has to see WM_INPUT for its
      // cleanup.
      if (SHARED.relative && SHARED.captured) raw_input(lparam);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return key_message(window, message, wparam, lparam);
    case WM_SYSCOMMAND:
      // The system uses the low four bits itself, so they are masked off. Swallowing SC_KEYMENU
      // stops Alt from opening the window menu and taking the keyboard away from the game.
      if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_TIMER:
      if (wparam != HINT_TIMER) break;
      // A window timer repeats until it is killed, and the hint needs hiding only once.
      KillTimer(window, HINT_TIMER);
      if (const HWND hint = handle_of(SHARED.hint)) ShowWindow(hint, SW_HIDE);
      return 0;
    case WM_MOUSEMOVE:
      if (!SHARED.relative && SHARED.captured) {
        // The coordinates are signed: during a drag the pointer can be left of or above the client
        // area, where 0xFFFB means -5.
        send(absolute_event(static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam)),
                            SHARED.picture_w, SHARED.picture_h, static_cast<std::int32_t>(SHARED.client_w.load()),
                            static_cast<std::int32_t>(SHARED.client_h.load())));
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return button(window, 0, message == WM_LBUTTONDOWN, false);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return button(window, 1, message == WM_RBUTTONDOWN, false);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return button(window, 2, message == WM_MBUTTONDOWN, false);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return button(window, x_button_index(HIWORD(wparam)), message == WM_XBUTTONDOWN, true);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (SHARED.captured) send(wheel_event(wparam, message == WM_MOUSEHWHEEL));
      return 0;
    case TITLE_MESSAGE:
      new_title(window);
      return 0;
    case CURSOR_MESSAGE:
      new_cursor();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<Handle> create(const Params& params) {
  last() = params;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return fail(os::last_error("GetModuleHandleW"));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  if (arrow == nullptr) return fail(os::last_error("LoadCursorW"));
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = wndproc;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));  // none in a program without one
  type.hCursor = arrow;
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = CLASS_NAME;
  (void)RegisterClassExW(&type);  // a second session in one process finds it registered

  const Size client = client_size(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  params.picture_width, params.picture_height);
  RECT outer{0, 0, client.width, client.height};
  // Grows the rectangle by the frame, so left and top turn negative; the outer size is therefore
  // the difference of the sides.
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  // The record is filled before CreateWindowExW, which already sends messages to the window
  // procedure.
  Setup setup;
  setup.events = params.events;
  setup.picture_w = params.picture_width;
  setup.picture_h = params.picture_height;
  setup.client_w = client.width;
  setup.client_h = client.height;
  setup.letters = letters_of(params);
  setup.arabic = settings::Settings::load().get("lang") != "en";
  setup.hook = params.hook;
  (void)set_up(SHARED, setup);

  HWND window = CreateWindowExW(0, CLASS_NAME, L"ZEPA", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) return fail(os::last_error("CreateWindowExW"));
  SHARED.window = reinterpret_cast<std::uintptr_t>(window);
  // The system calls a low-level keyboard hook on the thread that installed it, through its
  // message loop, so this thread has to go on to the pump.
  if (SHARED.hook) (void)SetWindowsHookExW(WH_KEYBOARD_LL, key_hook, instance, 0);
  // Done before the window is shown, so it first appears at its full-screen size.
  if (params.fullscreen) toggle_fullscreen(window);
  ShowWindow(window, SW_SHOW);
  SHARED.overlay_wanted = params.overlay;
  SetForegroundWindow(window);
  show_capture_hint(window, true);
  RECT area{};
  // Replaces the calculated client size with the real one, which differs after going full screen.
  // If the call fails, the earlier values stay.
  if (GetClientRect(window, &area)) {
    SHARED.client_w = static_cast<std::uint32_t>(std::max<LONG>(area.right - area.left, 1));
    SHARED.client_h = static_cast<std::uint32_t>(std::max<LONG>(area.bottom - area.top, 1));
  }
  return Handle{reinterpret_cast<std::uintptr_t>(window)};
}

void pump() {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The channel ends with the session that made it; a later window of this process keeps the
  // first setup, so its events are dropped instead of sent into a channel that is gone.
  std::lock_guard lock(SHARED.events_mutex);
  SHARED.events = nullptr;
}

void post(Handle window, Message message) {
  // Posting does not wait for the window thread; any message other than Close and Title goes out
  // as the cursor message.
  const UINT code = message == Message::Close ? WM_CLOSE : message == Message::Title ? TITLE_MESSAGE : CURSOR_MESSAGE;
  if (!PostMessageW(reinterpret_cast<HWND>(window.value), code, 0, 0)) (void)GetLastError();
}

Params last_params() { return last(); }

}  // namespace zepa::client::window
