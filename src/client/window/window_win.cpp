#include "client/window/window.hpp"

#include "os/error.hpp"
#include "os/win.hpp"

namespace zepa::client::window {
namespace {

constexpr wchar_t CLASS_NAME[] = L"ZEPAPlayer";
constexpr UINT TITLE_MESSAGE = WM_APP + 1;
constexpr UINT CURSOR_MESSAGE = WM_APP + 2;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case TITLE_MESSAGE:
    case CURSOR_MESSAGE:
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

Params& last() {
  static Params setup;
  return setup;
}

}  // namespace

Result<Handle> create(const Params& params) {
  last() = params;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return fail(os::last_error("GetModuleHandleW"));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  if (arrow == nullptr) return fail(os::last_error("LoadCursorW"));
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.hCursor = arrow;
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = CLASS_NAME;
  (void)RegisterClassExW(&type);  // a second session in one process finds it registered
  HWND window = CreateWindowExW(0, CLASS_NAME, L"ZEPA", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return fail(os::last_error("CreateWindowExW"));
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  return Handle{reinterpret_cast<std::uintptr_t>(window)};
}

void pump() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void post(Handle window, Message message) {
  const UINT code = message == Message::Close ? WM_CLOSE : message == Message::Title ? TITLE_MESSAGE : CURSOR_MESSAGE;
  if (!PostMessageW(reinterpret_cast<HWND>(window.value), code, 0, 0)) (void)GetLastError();
}

Params last_params() { return last(); }

}  // namespace zepa::client::window
