/*
 * Checks the real Windows edit controls and the Direct2D canvas, where the other window tests use
 * fakes. The field tests create controls under a bare parent window and ask Windows itself for
 * their state, or send keystrokes through the system input queue. The canvas test measures and
 * draws off screen. The keystroke test needs a desktop on which its window can come to the front.
 */
#include "ui/native/direct2d.hpp"

#include <gtest/gtest.h>

#include "os/win.hpp"
#include "support/fake_clock.hpp"
#include "ui/native/app.hpp"
#include "ui/native/focus.hpp"

namespace zepa::ui::native {
namespace {

// A plain top-level window to hold the fields, destroyed with the test.
struct Parent {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"fields", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ~Parent() { DestroyWindow(hwnd); }
};

// Handles messages for at least 50 x 10 ms, because injected keys and focus changes arrive some
// time after the call that caused them.
void pump() {
  MSG msg;
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

TEST(NativeWindowWin, FieldsTakeTheirLimitsAndOnlyThePasswordIsMasked) {
  // Declared before the fields, so it is destroyed after them.
  Parent parent;
  ASSERT_TRUE(parent.hwnd);
  auto fields = edit_fields(parent.hwnd);
  for (Field id = 0; id < FIELD_COUNT; ++id) {
    SCOPED_TRACE(int(id));
    const FieldRule& rule = field_rule(id);
    ASSERT_TRUE(fields->create(id, rule.limit, rule.password));
    // Control ids start at 100, so field 3 is found as 103.
    HWND control = GetDlgItem(parent.hwnd, 100 + id);
    ASSERT_TRUE(control);
    EXPECT_EQ(SendMessageW(control, EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(rule.limit));
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & ES_PASSWORD) != 0, id == field::PASSWORD);
  }
}

TEST(NativeWindowWin, ATypedAddressReachesTheUserFieldWhole) {
  Parent parent;
  auto fields = edit_fields(parent.hwnd);
  ASSERT_TRUE(fields->create(field::USER, field_rule(field::USER).limit, false));
  fields->place(field::USER, {10, 10, 400, 24});
  fields->set_shown(field::USER, true);
  ShowWindow(parent.hwnd, SW_SHOW);
  // `SendInput` types into whichever window has the keyboard focus, so the parent must be in front
  // and the field shown and focused first.
  SetForegroundWindow(parent.hwnd);
  fields->focus(field::USER);
  pump();
  const std::wstring email = L"someone.longer@example.co";  // 25 characters
  std::vector<INPUT> keys;
  for (const wchar_t c : email) {
    for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      // With `KEYEVENTF_UNICODE` this is the character itself, not a key position, so the keyboard
      // layout does not matter. Each character needs a press and a release, 50 events in all.
      input.ki.wScan = c;
      input.ki.dwFlags = KEYEVENTF_UNICODE | up;
      keys.push_back(input);
    }
  }
  ASSERT_EQ(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
  pump();
  EXPECT_EQ(fields->text(field::USER), "someone.longer@example.co");
}

TEST(NativeWindowWin, TextIsMeasuredAndDrawnInBothLanguages) {
  auto canvas = offscreen_canvas(600, 200, 96);
  ASSERT_TRUE(canvas) << canvas.error().message;
  Platform platform;
  platform.canvas = std::move(*canvas);
  test::ManualClock clock;
  App app(std::move(platform), std::make_shared<SharedState>(), clock);
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    app.arabic = arabic;
    ASSERT_TRUE(app.canvas().begin(rgb(0x0A0A0A)));
    const std::string caption = arabic ? "الإعدادات" : "Settings";
    const float width = app.measure(caption, 13, 700);
    app.text(caption, {10, 10, 300, 40}, 13, 700, rgb(0xF2F2EA));
    app.canvas().end();
    // The bounds are wide because glyph widths depend on the installed fonts; they still catch a
    // width of zero or one in the wrong unit.
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 200);
  }
}

}  // namespace
}  // namespace zepa::ui::native
