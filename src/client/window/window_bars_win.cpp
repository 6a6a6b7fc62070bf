/*
 * Draws the two text bars over the player window, sets and builds cursors, and feeds the low-level
 * keyboard hook. The bars and the hook meet in SHARED: show_hint and create_overlay store the bar
 * handles there, and the paint procedures read the texts from it under their locks. The hook
 * collects the state of the moment and leaves the decision to SHARED.hooked_keys, whose events
 * leave through emit.
 */
#include "client/window/window_win.hpp"

#include <atomic>
#include <cstring>

#include "client/window/window.hpp"
#include "client/window/window_layout.hpp"
#include "client/window/window_shared.hpp"
#include "os/env.hpp"

namespace zepa::client::window {
namespace {

constexpr wchar_t HINT_CLASS[] = L"ZEPAHint";
constexpr wchar_t OVERLAY_CLASS[] = L"ZEPAOverlay";
constexpr UINT_PTR HINT_TIMER = 59328;
// The bars take no activation, let mouse clicks through to what lies below and get no taskbar
// button.
constexpr DWORD BAR_STYLE = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

// Atomic because cursors may be made and destroyed on different threads.
std::atomic<std::size_t> cursors_alive{0};

// Gives emit the shape of the callback that HookedKeys::swallow expects; the constant below saves
// building one for each key.
void send(proto::InputEvent event) { emit(SHARED, event); }
const Emit EMIT = send;

HWND handle_of(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

struct Look {
  COLORREF fill, text;
};

// One line of `text` centred over a filled client area; the text's lock is held while drawing.
void paint_line(HWND bar, const Look& look, HFONT font, std::mutex& mutex, const std::string& text) {
  // BeginPaint also marks the area as painted; without it the system would keep sending WM_PAINT.
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(bar, &paint);
  RECT area{};
  GetClientRect(bar, &area);
  HBRUSH fill = CreateSolidBrush(look.fill);
  FillRect(dc, &area, fill);
  DeleteObject(fill);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.text);
  const HGDIOBJ before = SelectObject(dc, font);
  {
    std::lock_guard lock(mutex);
    const std::wstring line = os::win::wide(text);
    DrawTextW(dc, line.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The earlier font goes back before the return because hint_proc then deletes its own, and a
  // font still selected into a device context must not be deleted.
  SelectObject(dc, before);
  EndPaint(bar, &paint);
}

HWND make_bar(HWND owner, HINSTANCE instance, const wchar_t* name, WNDPROC procedure, int width, int height,
              BYTE alpha) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = name;
  (void)RegisterClassExW(&type);
  // Registering the same name again fails, which is ignored because the first class still serves.
  // If there is no class at all, the window comes back null here.
  HWND bar = CreateWindowExW(BAR_STYLE, name, L"", WS_POPUP, 0, 0, width, height, owner, nullptr, instance, nullptr);
  // A layered window stays invisible until its attributes are set, even when shown.
  if (bar != nullptr) SetLayeredWindowAttributes(bar, 0, alpha, LWA_ALPHA);
  return bar;
}

LRESULT CALLBACK hint_proc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT || !SHARED.ready) return DefWindowProcW(bar, message, wparam, lparam);
  // Made for each paint and deleted after it; the stock font in overlay_proc needs no deletion.
  HFONT font = CreateFontW(20, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  paint_line(bar, {RGB(18, 20, 22), RGB(201, 240, 46)}, font, SHARED.hint_mutex, SHARED.hint_text);
  DeleteObject(font);
  return 0;
}

LRESULT CALLBACK overlay_proc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT || !SHARED.ready) return DefWindowProcW(bar, message, wparam, lparam);
  paint_line(bar, {RGB(0, 0, 0), RGB(205, 242, 43)}, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
             SHARED.overlay_mutex, SHARED.overlay_text);
  return 0;
}

}  // namespace

// Stores the text before touching the bar, because hint_proc draws from SHARED. The first hint
// creates the bar and later ones reuse it, moved and resized to fit the new text.
void show_hint(HWND window, const std::string& text) {
  {
    std::lock_guard lock(SHARED.hint_mutex);
    SHARED.hint_text = text;
  }
  HWND hint = handle_of(SHARED.hint);
  if (hint == nullptr) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) return;
    // The 10x10 size is provisional: SetWindowPos below gives the real one before the bar is
    // shown.
    hint = make_bar(window, instance, HINT_CLASS, hint_proc, 10, 10, 230);
    if (hint == nullptr) return;
    SHARED.hint = reinterpret_cast<std::uintptr_t>(hint);
  }
  const std::int32_t width = hint_width(text);
  // A popup is placed in screen coordinates, so the point inside the client area has to be
  // converted.
  POINT at{hint_left(static_cast<std::int32_t>(SHARED.client_w.load()), width), HINT_TOP};
  ClientToScreen(window, &at);
  SetWindowPos(hint, HWND_TOPMOST, at.x, at.y, width, HINT_HEIGHT, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // A visible bar that keeps its size would not repaint by itself and would go on showing the old
  // text.
  InvalidateRect(hint, nullptr, TRUE);
  // Setting a timer with an id already in use restarts it, so a hint that replaces another gets
  // its full five seconds. The timer message goes to the player window, not to the bar.
  SetTimer(window, HINT_TIMER, 5000, nullptr);
}

void create_overlay(HWND window, HINSTANCE instance) {
  if (instance == nullptr) return;
  HWND overlay = make_bar(window, instance, OVERLAY_CLASS, overlay_proc, 340, 30, 200);
  if (overlay == nullptr) return;
  // Stored before place_overlay, which takes the handle from SHARED and does nothing while it is
  // null.
  SHARED.overlay = reinterpret_cast<std::uintptr_t>(overlay);
  place_overlay(window);
  ShowWindow(overlay, SW_SHOWNOACTIVATE);
}

void place_overlay(HWND window) {
  HWND overlay = handle_of(SHARED.overlay);
  if (overlay == nullptr) return;
  POINT at{12, 12};
  ClientToScreen(window, &at);
  SetWindowPos(overlay, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Hiding wins over everything: in relative mode, or while the host hides its cursor, none is
// shown. Otherwise the host's cursor is used, and the arrow while there is none.
void apply_cursor() {
  if (SHARED.relative || SHARED.host_cursor_hidden) {
    SetCursor(nullptr);
  } else if (const std::uintptr_t host = SHARED.cursor) {
    SetCursor(reinterpret_cast<HCURSOR>(host));
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}

// Returning 1 withholds the key from the system and all programs; other keys go on to the next
// hook.
LRESULT CALLBACK key_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code != HC_ACTION || !SHARED.ready) return CallNextHookEx(nullptr, code, wparam, lparam);
  const auto& info = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  HookContext context;
  // The hook sees keys typed into every program, so the decision needs to know whether the player
  // is in front.
  context.player_in_front = GetForegroundWindow() == handle_of(SHARED.window);
  context.hook = SHARED.hook;
  context.captured = SHARED.captured;
  // The hook's flags report Alt but not Ctrl, so Ctrl is asked for separately; a negative value
  // means it is down.
  context.ctrl_down = GetAsyncKeyState(VK_CONTROL) < 0;
  context.test_keys = os::get_env("ZEPA_TEST_KEYS").has_value();
  const HookKey key{info.vkCode, info.scanCode, info.flags};
  if (!SHARED.hooked_keys.swallow(key, context, SHARED.held_keys, EMIT)) return CallNextHookEx(nullptr, code, wparam, lparam);
  return 1;
}

std::uintptr_t make_cursor(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                           std::int32_t hot_x, std::int32_t hot_y) {
  if (!cursor_fits(width, height, bgra.size())) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (colour == nullptr) return 0;
  // The system blends 32-bit cursors with colours already multiplied by alpha, while the input has
  // straight alpha.
  const std::vector<std::uint8_t> pixels = premultiplied(bgra, width, height);
  if (bits != nullptr) std::memcpy(bits, pixels.data(), pixels.size());
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  HCURSOR cursor = nullptr;
  if (mask != nullptr && bits != nullptr) {
    // FALSE asks for a cursor rather than an icon; only then does the hot spot count.
    ICONINFO icon{FALSE, static_cast<DWORD>(hot_x), static_cast<DWORD>(hot_y), mask, colour};
    cursor = CreateIconIndirect(&icon);
  }
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  if (mask != nullptr) DeleteObject(mask);
  DeleteObject(colour);
  if (cursor == nullptr) return 0;
  ++cursors_alive;
  return reinterpret_cast<std::uintptr_t>(cursor);
}

void destroy_cursor(std::uintptr_t cursor) {
  // The count drops only when the system confirms the destruction; 0, the result of a failed
  // make_cursor, is ignored.
  if (cursor != 0 && DestroyCursor(reinterpret_cast<HCURSOR>(cursor))) --cursors_alive;
}

std::size_t live_cursors() { return cursors_alive; }

}  // namespace zepa::client::window
