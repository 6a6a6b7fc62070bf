// A real window of another process on the Wine desktop: the test program starts a copy of
// itself that only shows a window until it is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apps/apps.hpp"
#include "host/video/capture.hpp"
#include "os/win.hpp"

namespace zepa::apps {
namespace {

constexpr wchar_t CHILD_VARIABLE[] = L"ZEPA_TEST_WINDOW_CHILD";

LRESULT CALLBACK child_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs before main in the child copy, which then never reaches the tests.
const bool CHILD = [] {
  wchar_t title[128];
  if (GetEnvironmentVariableW(CHILD_VARIABLE, title, 128) == 0) return false;
  WNDCLASSW wc{};
  wc.lpfnWndProc = child_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZEPATestWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 640, 480, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, 1, 30000, nullptr);  // never outlive a test that died
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageW(&msg);
  }
  ExitProcess(0);
}();

TEST(AppsOnWindows, ListsARealWindowOfAnotherProcess) {
  const std::wstring title = L"ZEPA list test \u00e9";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  SetEnvironmentVariableW(CHILD_VARIABLE, title.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(CHILD_VARIABLE, nullptr);
  ASSERT_TRUE(started);

  std::optional<AppWindow> found;
  for (int i = 0; i < 200 && !found; ++i) {
    for (const AppWindow& w : list()) {
      if (w.title == os::win::narrow(title)) found = w;
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->exe, "zepa_tests.exe");
  EXPECT_FALSE(found->path.empty());
  EXPECT_GE(found->width, 200);
  EXPECT_GE(found->height, 150);
  EXPECT_EQ(find_by_exe("ZEPA_TESTS.EXE"), found->hwnd);
  const auto rect = client_rect(found->hwnd);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->right - rect->left, found->width);
  focus(found->hwnd);
  EXPECT_TRUE(is_window(found->hwnd));

  // The capture loop sees the same window, on the monitor the system puts it on.
  host::stream::Windows& seen = host::stream::system_windows();
  const HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(found->hwnd));
  EXPECT_EQ(seen.find_by_exe("zepa_tests.exe"), found->hwnd);
  EXPECT_EQ(seen.client_rect(found->hwnd), (d3d::Rect{rect->left, rect->top, rect->right, rect->bottom}));
  EXPECT_EQ(seen.monitor_of(found->hwnd),
            reinterpret_cast<std::intptr_t>(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(is_window(found->hwnd));
  EXPECT_FALSE(seen.is_window(found->hwnd));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
}  // namespace zepa::apps
