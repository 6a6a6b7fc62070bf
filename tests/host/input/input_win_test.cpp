// A guest's batch through SendInput as the system delivers it: low-level hooks in this process
// see what was injected (Wine hands injected input to them as well, flagged injected). The
// hooks swallow it, so nothing reaches the desktop of the test machine.
#include "host/input/input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "client/input/pad.hpp"
#include "host/input/sim_input.hpp"
#include "host/stream/stream.hpp"
#include "os/win.hpp"
#include "proto/input.hpp"

namespace zepa::host::input {
namespace {

struct Seen {
  WPARAM message = 0;
  DWORD scan = 0, flags = 0, data = 0;
  POINT point{};
};

// Low-level hooks need a thread with a message loop; their callbacks get no context.
class Hooks {
 public:
  Hooks() {
    current_ = this;
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
  }
  ~Hooks() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    current_ = nullptr;
  }
  bool installed() const { return keyboard_ != nullptr && mouse_ != nullptr; }

  // What the hooks saw once `count` events came, or after a generous bound.
  std::vector<Seen> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.size() >= count; });
    return std::exchange(seen_, {});
  }

 private:
  void run() {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its queue
    keyboard_ = SetWindowsHookExW(WH_KEYBOARD_LL, on_keyboard, GetModuleHandleW(nullptr), 0);
    mouse_ = SetWindowsHookExW(WH_MOUSE_LL, on_mouse, GetModuleHandleW(nullptr), 0);
    {
      std::lock_guard lock(mutex_);
      thread_id_ = GetCurrentThreadId();
      ready_ = true;
    }
    changed_.notify_all();
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (keyboard_) UnhookWindowsHookEx(keyboard_);
    if (mouse_) UnhookWindowsHookEx(mouse_);
  }

  void add(const Seen& seen) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
    changed_.notify_all();
  }

  static LRESULT CALLBACK on_keyboard(int code, WPARAM message, LPARAM data) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (code != HC_ACTION || !(key->flags & LLKHF_INJECTED)) return CallNextHookEx(nullptr, code, message, data);
    current_->add({message, key->scanCode, key->flags, 0, {}});
    return 1;
  }
  static LRESULT CALLBACK on_mouse(int code, WPARAM message, LPARAM data) {
    const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if (code != HC_ACTION || !(mouse->flags & LLMHF_INJECTED)) return CallNextHookEx(nullptr, code, message, data);
    current_->add({message, 0, mouse->flags, mouse->mouseData, mouse->pt});
    return 1;
  }

  static inline Hooks* current_ = nullptr;
  std::thread thread_;
  DWORD thread_id_ = 0;
  HHOOK keyboard_ = nullptr, mouse_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<Seen> seen_;
};

// The whole desktop shared into a frame of its own size.
stream::Mapping whole_desktop(const Desktop& desktop) {
  stream::Mapping mapping;
  mapping.frame_width = static_cast<std::uint32_t>(desktop.width);
  mapping.frame_height = static_cast<std::uint32_t>(desktop.height);
  mapping.picture_right = desktop.width;
  mapping.picture_bottom = desktop.height;
  mapping.screen_left = desktop.left;
  mapping.screen_top = desktop.top;
  mapping.screen_right = desktop.left + desktop.width;
  mapping.screen_bottom = desktop.top + desktop.height;
  mapping.valid = true;
  return mapping;
}

std::vector<std::uint8_t> batch(const std::vector<proto::InputEvent>& events) {
  std::vector<proto::InputRecord> records;
  for (const proto::InputEvent& event : events) records.push_back({static_cast<std::uint32_t>(records.size() + 1), event});
  std::vector<std::uint8_t> out(proto::INPUT_BATCH_MAX);
  out.resize(proto::encode_input_batch(records, out));
  return out;
}

// windows.h takes ABSOLUTE as a macro.
constexpr auto KEY = proto::input_kind(proto::InputKind::Key), TO = proto::input_kind(proto::InputKind::Absolute),
               BUTTON = proto::input_kind(proto::InputKind::Button);

class InputOnWindows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hooks.installed()); }

  Hooks hooks;
  FakePadBus bus;
  Injector injector{system_sink(), bus};
  const Desktop desktop = system_sink().desktop();
  const stream::Mapping mapping = whole_desktop(desktop);
};

TEST_F(InputOnWindows, HooksSeeTheInjectedKeysWithTheirUpAndExtendedFlags) {
  // A down, A up, Left arrow (E0 4B) down and up.
  injector.handle_input_packet(batch({{KEY, 0x1E, 1}, {KEY, 0x1E, 0}, {KEY, 0x4B, 3}, {KEY, 0x4B, 2}}), mapping,
                               true, true);
  const std::vector<Seen> seen = hooks.wait_for(4);
  ASSERT_EQ(seen.size(), 4u);
  struct Expected {
    WPARAM message;
    DWORD scan, flags;
  };
  const Expected expected[] = {
      {WM_KEYDOWN, 0x1E, LLKHF_INJECTED},
      {WM_KEYUP, 0x1E, LLKHF_INJECTED | LLKHF_UP},
      {WM_KEYDOWN, 0x4B, LLKHF_INJECTED | LLKHF_EXTENDED},
      {WM_KEYUP, 0x4B, LLKHF_INJECTED | LLKHF_EXTENDED | LLKHF_UP},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].message, expected[i].message);
    EXPECT_EQ(seen[i].scan, expected[i].scan);
    EXPECT_EQ(seen[i].flags & (LLKHF_INJECTED | LLKHF_EXTENDED | LLKHF_UP), expected[i].flags);
  }
  EXPECT_TRUE(injector.held_keys().empty());
}

TEST_F(InputOnWindows, HooksSeeAbsolutePositionsAndButtons) {
  ASSERT_GT(desktop.width, 2);
  ASSERT_GT(desktop.height, 2);
  // Neither point is where the cursor stands: the hooks swallow the moves, and a move to where
  // the cursor already is may not be delivered at all.
  const auto first = *mapping.to_screen(32768, 16384), second = *mapping.to_screen(16384, 49152);
  injector.handle_input_packet(batch({{TO, 32768, 16384},
                                      {TO, 16384, 49152},
                                      {BUTTON, 0, 1},
                                      {BUTTON, 0, 0},
                                      {BUTTON, 1, 1},
                                      {BUTTON, 1, 0},
                                      {BUTTON, 3, 1},
                                      {BUTTON, 3, 0}}),
                               mapping, true, true);
  const std::vector<Seen> seen = hooks.wait_for(8);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].message, static_cast<WPARAM>(WM_MOUSEMOVE));
  EXPECT_NEAR(seen[0].point.x, first.first, 1);
  EXPECT_NEAR(seen[0].point.y, first.second, 1);
  EXPECT_EQ(seen[1].message, static_cast<WPARAM>(WM_MOUSEMOVE));
  EXPECT_NEAR(seen[1].point.x, second.first, 1);
  EXPECT_NEAR(seen[1].point.y, second.second, 1);
  const WPARAM buttons[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_XBUTTONDOWN, WM_XBUTTONUP};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[2 + i].message, buttons[i]);
    EXPECT_TRUE(seen[2 + i].flags & LLMHF_INJECTED);
  }
  EXPECT_EQ(HIWORD(seen[6].data), XBUTTON1);
  EXPECT_EQ(HIWORD(seen[7].data), XBUTTON1);
  EXPECT_EQ(injector.buttons(), (std::array<bool, 5>{}));
}

// The player's pad polling on the system's XInput, which has no pad connected here.
TEST(PadsOnWindows, PollingReadsNoPadAndSendsOnlyItsTimePings) {
  client::PadSource& pads = client::system_pads();
  for (std::uint32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(pads.read(slot), std::nullopt) << slot;
  pads.set_motors(0, 65535, 65535);
  std::vector<proto::PacketKind> sent;
  client::PadPoller poller(
      pads, [&](proto::PacketKind kind, std::span<const std::uint8_t>) { sent.push_back(kind); }, {},
      os::MonotonicClock::now());
  const auto start = os::MonotonicClock::now();
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(poller.pass(start + std::chrono::seconds(2 * pass)));
  EXPECT_EQ(sent, std::vector<proto::PacketKind>(3, proto::PacketKind::Ping));
}

}  // namespace
}  // namespace zepa::host::input
