// The real tray window in this process: its icon, a click posted as the shell posts it, and
// removal. Under Wine the notification area is Explorer's own.
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tray/tray_win.hpp"

namespace zepa::tray {
namespace {

using namespace std::chrono_literals;

std::atomic<int> shows{0};

template <class Done>
bool eventually(Done done) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(TrayWindow, IconIsAddedAgainForANewTaskbarClickShowsAndRemovalIsHarmlessTwice) {
  start([] { ++shows; }, [] {});
  ASSERT_TRUE(eventually([] { return HWND_RAW.load() != 0; }));
  const HWND window = reinterpret_cast<HWND>(HWND_RAW.load());
  NOTIFYICONDATAW data = icon_data(window);
  EXPECT_EQ(data.cbSize, 976u);
  // The shell changes only an icon it holds.
  ASSERT_TRUE(eventually([&] { return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE; }));

  // A restarted Explorer has lost the icon and broadcasts "TaskbarCreated".
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_NE(TASKBAR_CREATED.load(), 0u);
  PostMessageW(window, TASKBAR_CREATED.load(), 0, 0);
  EXPECT_TRUE(eventually([&] { return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE; }));

  PostMessageW(window, CALLBACK_MESSAGE, 0, WM_MOUSEMOVE);
  PostMessageW(window, CALLBACK_MESSAGE, 0, WM_LBUTTONUP);
  EXPECT_TRUE(eventually([] { return shows.load() == 1; }));

  remove();
  EXPECT_EQ(HWND_RAW.load(), 0);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
  remove();
  EXPECT_EQ(shows.load(), 1);
}

}  // namespace
}  // namespace zepa::tray
