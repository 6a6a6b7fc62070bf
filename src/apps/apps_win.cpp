// Top-level windows through user32, DWM cloaking and the owning process's image name.
#include "apps/apps.hpp"
#include "apps/backend.hpp"
#include "os/win.hpp"

#include <dwmapi.h>

namespace zepa::apps {
namespace {

HWND handle(std::int64_t hwnd) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(hwnd)); }

// Holds just the handle and asks the system at each call, so the window may change or vanish
// between two answers.
class SystemWindow final : public WindowFacts {
 public:
  explicit SystemWindow(std::int64_t hwnd) : hwnd_(hwnd), window_(handle(hwnd)) {}
  bool visible() override { return IsWindowVisible(window_) != 0; }
  bool has_owner() override { return GetWindow(window_, GW_OWNER) != nullptr; }
  bool tool_window() override { return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; }
  // A cloaked window is hidden by DWM although IsWindowVisible still reports it as visible, hence
  // the separate test.
  bool cloaked() override {
    DWORD cloaked = 0;
    return SUCCEEDED(DwmGetWindowAttribute(window_, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
  }
  std::string title() override {
    const int length = GetWindowTextLengthW(window_);
    if (length <= 0) return {};
    // The extra unit is room for the terminating null. The reported length can exceed the real
    // text, so the string is cut to what was actually copied.
    std::wstring units(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window_, units.data(), length + 1);
    units.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return os::win::narrow(units);
  }
  bool this_process() override {
    // Stays 0 if the window is gone, which doesn't match this process's id.
    DWORD pid = 0;
    GetWindowThreadProcessId(window_, &pid);
    return pid == GetCurrentProcessId();
  }
  std::string path() override { return path_of(hwnd_); }
  bool minimised() override { return IsIconic(window_) != 0; }
  std::optional<Rect> client_rect() override { return apps::client_rect(hwnd_); }

 private:
  std::int64_t hwnd_;
  HWND window_;
};

// EnumWindows runs this for one top-level window at a time, before it returns, so the pointer to
// list()'s local vector remains valid. Returning TRUE keeps the enumeration going even when a
// window is not shareable.
BOOL CALLBACK collect(HWND window, LPARAM out) {
  const auto hwnd = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window));
  if (auto described = describe_window(hwnd)) reinterpret_cast<std::vector<AppWindow>*>(out)->push_back(std::move(*described));
  return TRUE;
}

}  // namespace

std::unique_ptr<WindowFacts> backend::facts(std::int64_t hwnd) { return std::make_unique<SystemWindow>(hwnd); }

std::vector<AppWindow> list() {
  std::vector<AppWindow> windows;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

void focus(std::int64_t hwnd) {
  HWND window = handle(hwnd);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // A foreground change is allowed to the process that sent the last input.
  INPUT input{};
  input.type = INPUT_MOUSE;
  // The move has zero distance, so the pointer stays put, yet it counts as input from this
  // process. It has to be sent before the foreground request that depends on it.
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &input, sizeof input);
  SetForegroundWindow(window);
}

bool is_window(std::int64_t hwnd) { return IsWindow(handle(hwnd)) != 0; }

std::string path_of(std::int64_t hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(handle(hwnd), &pid);
  if (pid == 0) return {};
  // The limited right is enough to read the image name and is granted for more processes than the
  // full query right.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t buffer[1024];
  // Goes in as the buffer's capacity and comes back as the length without the null. A path that
  // doesn't fit makes the call fail, which gives an empty text.
  DWORD size = 1024;
  const BOOL got = QueryFullProcessImageNameW(process, 0, buffer, &size);
  // Closed before the result is checked, so the failure return doesn't leak the handle.
  CloseHandle(process);
  if (!got) return {};
  return os::win::narrow(std::wstring_view(buffer, size));
}

std::optional<Rect> client_rect(std::int64_t hwnd) {
  HWND window = handle(hwnd);
  if (!IsWindow(window) || IsIconic(window) || !IsWindowVisible(window)) return std::nullopt;
  RECT client;
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return std::nullopt;
  // A client rectangle starts at 0,0, so its right and bottom are the width and height. Mapping
  // 0,0 to the screen gives the offset to add: an origin of 100,50 with 800x600 ends at 900,650.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

}  // namespace zepa::apps
