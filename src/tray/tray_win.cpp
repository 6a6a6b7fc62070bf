/*
 * Keeps the notification-area icon on a thread of its own, which makes a window, adds the icon and
 * then handles messages until the loop ends. The shell sends the icon's mouse and balloon events
 * to that window as CALLBACK_MESSAGE, and other threads ask for a balloon by posting
 * BALLOON_REQUEST, so menus and balloons run on the tray thread. The window handle goes into
 * HWND_RAW once the window exists.
 */
#include "tray/tray.hpp"

#include <thread>

#include "tray/tray_internal.hpp"
#include "tray/tray_win.hpp"

namespace zepa::tray {
namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the icon record of Windows Vista and later, 64-bit");
static_assert(std::size(NOTIFYICONDATAW{}.szTip) == TIP_UNITS && std::size(NOTIFYICONDATAW{}.szInfoTitle) == TITLE_UNITS &&
              std::size(NOTIFYICONDATAW{}.szInfo) == TEXT_UNITS);

constexpr UINT ICON_ID = 1;

HWND window_of(std::intptr_t handle) { return reinterpret_cast<HWND>(handle); }

void add_icon(HWND window) {
  NOTIFYICONDATAW data = icon_data(window);
  Shell_NotifyIconW(NIM_ADD, &data);
}

void open_menu(HWND window) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const MenuTexts texts = menu_texts();
  AppendMenuW(menu, MF_STRING, OPEN_COMMAND, os::win::wide(texts.open).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, QUIT_COMMAND, os::win::wide(texts.quit).c_str());
  SetMenuDefaultItem(menu, OPEN_COMMAND, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // Without it the menu stays open when the user clicks elsewhere.
  SetForegroundWindow(window);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND. A dismissed
  // menu gives 0, which run_command ignores.
  const int command = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
  DestroyMenu(menu);
  run_command(command);
}

void show_balloon(HWND window) {
  const auto notice = take_pending();
  if (!notice) return;
  NOTIFYICONDATAW data = icon_data(window);
  // Replaces the flags from icon_data, so the change touches the balloon alone and leaves the
  // icon, tooltip and callback message as they are.
  data.uFlags = NIF_INFO;
  copy_into(data.szInfoTitle, notice->title);
  copy_into(data.szInfo, notice->text);
  data.dwInfoFlags = NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void run_thread() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = proc_;
  type.hInstance = module;
  type.lpszClassName = L"ZEPATray";
  RegisterClassW(&type);
  HWND window = CreateWindowExW(0, L"ZEPATray", L"ZEPA", 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
  if (!window) return;
  HWND_RAW = reinterpret_cast<std::intptr_t>(window);
  TASKBAR_CREATED = RegisterWindowMessageW(L"TaskbarCreated");
  add_icon(window);
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
  // both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = CALLBACK_MESSAGE;
  data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  copy_into(data.szTip, tooltip());
  return data;
}

LRESULT CALLBACK proc_(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The shell broadcasts this message when it makes a new taskbar, which has lost the old icons.
  // RegisterWindowMessageW gives 0 on failure, which is also WM_NULL, hence the first test.
  if (message != 0 && message == TASKBAR_CREATED.load()) {
    add_icon(window);
    return 0;
  }
  if (message == CALLBACK_MESSAGE) {
    // A double click also brings button-up messages, so call_show can run more than once for it.
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case NIN_BALLOONUSERCLICK: call_show(); break;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU: open_menu(window); break;
      default: break;
    }
    return 0;
  }
  if (message == BALLOON_REQUEST) {
    show_balloon(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void start_thread() { std::thread(run_thread).detach(); }

void post_balloon(std::intptr_t window) { PostMessageW(window_of(window), BALLOON_REQUEST, 0, 0); }

// The shell finds the icon by window and id, so both must match those used when it was added.
void delete_icon(std::intptr_t window) {
  NOTIFYICONDATAW data = icon_data(window_of(window));
  Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace zepa::tray
