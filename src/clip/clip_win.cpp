// The Win32 clipboard and its change listener, a message-only window.
#include <cstring>
#include <thread>

#include "clip/backend.hpp"
#include "clip/clip.hpp"
#include "os/win.hpp"

namespace zepa::clip {
namespace {

constexpr wchar_t CLASS_NAME[] = L"ZEPAClipboard";

// Another program may hold the clipboard open for a moment.
bool open() {
  return with_retries([] { return OpenClipboard(nullptr) != 0; }, [] { Sleep(15); });
}

LRESULT CALLBACK proc_(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_CLIPBOARDUPDATE) return DefWindowProcW(window, message, wparam, lparam);
  // Runs inside the message loop, so the wait and the callback hold up later updates, which stay
  // queued for this thread.
  changed();
  return 0;
}

void watcher() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc_;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = CLASS_NAME;
  RegisterClassW(&wc);  // an existing class is fine
  // Window messages go to the thread that created the window, so creation and the loop below must
  // stay on the same thread.
  HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  // Ends the watcher thread without a report; `read` and `write` do not depend on it.
  if (window == nullptr || !AddClipboardFormatListener(window)) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

}  // namespace

namespace backend {

std::optional<std::string> read() {
  if (!open()) return std::nullopt;
  std::optional<std::string> text;
  // The handle still belongs to the clipboard: it is unlocked after use but never freed here.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block may be larger than the text or lack a closing zero, so the scan stops at
      // whichever comes first, the zero or the block's end.
      const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
      std::size_t length = 0;
      while (length < capacity && units[length] != 0) ++length;
      text = os::win::narrow(std::wstring_view(units, length));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void write(const std::string& text) {
  // Converted before opening, to keep the clipboard closed to other programs for less time.
  const std::wstring units = os::win::wide(text);
  // Includes the closing zero: two units of text need 6 bytes.
  const std::size_t bytes = (units.size() + 1) * sizeof(wchar_t);
  if (!open()) return;
  EmptyClipboard();
  // The clipboard requires a movable block.
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(block)) {
      std::memcpy(p, units.c_str(), bytes);
      GlobalUnlock(block);
      // On success the system owns the block and it must not be freed; on failure it is still
      // ours.
      if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}

void start_watcher() { std::thread(watcher).detach(); }

}  // namespace backend
}  // namespace zepa::clip
