/*
 * Runs the interface in a Win32 window: run creates the window, the canvas and the edit controls,
 * hands them to the installed record and pumps messages until quit. wndproc turns window messages
 * into calls such as on_paint or on_key, and converts mouse positions with the record's scale.
 * Canvas and fields belong to the record; wndproc reaches them through plain pointers that are
 * null before setup and after teardown. show and refresh_soon use only MAIN and post messages, so
 * their work runs on the window's own thread.
 */
#include "ui/native/native.hpp"

#include "os/env.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "os/win.hpp"

#include <dwmapi.h>

#include <map>

#include "client/input/pad.hpp"
#include "ui/assets.hpp"
#include "ui/native/direct2d.hpp"
#include "ui/native/focus.hpp"
#include "ui/native/record.hpp"
#include "ui/native/window.hpp"

namespace zepa::ui::native {

// The main window's handle as an integer, or zero while there is no window, in which case show and
// refresh_soon do nothing.
std::atomic<std::uintptr_t> MAIN{0};

namespace {

using os::win::narrow;
using os::win::wide;

constexpr UINT WM_REFRESH = WM_APP + 40, WM_SHOW = WM_APP + 41;
// wndproc compares only with PAD_TIMER and takes every other id for the state timer, so a third
// timer would need its own branch there.
constexpr UINT_PTR STATE_TIMER = 1, PAD_TIMER = 2;
constexpr int FIELD_ID_BASE = 100;
constexpr DWORD DARK_TITLE_BAR = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

COLORREF system_colour(std::uint32_t rrggbb) {
  return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// The negative height asks for character height rather than cell height, and the cast cuts toward
// zero: scale 1.5 gives -22. The caller must delete the font.
HFONT edit_font(float scale) {
  return CreateFontW(static_cast<int>(-15 * scale), 0, 0, 0, 500, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                     text_family().c_str());
}

// Native edit controls, one per field id. The class owns the font and brush; the controls are
// children of the main window and are destroyed with it.
class EditFields final : public Fields {
 public:
  EditFields(HWND main, HINSTANCE instance) : main_(main), instance_(instance), font_(edit_font(1)) {}
  ~EditFields() override {
    if (font_) DeleteObject(font_);
    if (brush_) DeleteObject(brush_);
  }

  // The control starts hidden, at a placeholder size, until place and set_shown are called. A
  // failed creation stores nothing, so controls_ never holds a null handle.
  bool create(Field id, std::size_t limit, bool password) override {
    const DWORD style = WS_CHILD | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0);
    HWND control = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 10, 10, main_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(FIELD_ID_BASE + id)), instance_, nullptr);
    if (!control) return false;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(control, EM_LIMITTEXT, limit, 0);
    controls_[id] = control;
    return true;
  }
  std::string text(Field id) const override {
    HWND control = find(id);
    if (!control) return {};
    // The length leaves out the terminator that GetWindowTextW writes, hence one extra: for "abc"
    // the buffer has 4 characters, 3 are reported and the resize cuts the last.
    std::wstring buffer(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    const int got = GetWindowTextW(control, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
    return narrow(buffer);
  }
  void set_text(Field id, std::string_view content) override {
    if (HWND control = find(id)) SetWindowTextW(control, wide(content).c_str());
  }
  void place(Field id, PixelRect r) override {
    if (HWND control = find(id)) MoveWindow(control, r.x, r.y, r.w, r.h, TRUE);
  }
  void set_shown(Field id, bool shown) override {
    if (HWND control = find(id)) ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
  }
  void focus(Field id) override {
    if (HWND control = find(id)) SetFocus(control);
  }
  std::optional<Field> focused() const override { return field_of(GetFocus()); }
  void set_scale(float scale) override {
    HFONT font = edit_font(scale);
    if (!font) return;
    // Controls keep using the font handle they were given, so all of them get the new font before
    // the old one is deleted.
    for (const auto& [id, control] : controls_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_) DeleteObject(font_);
    font_ = font;
  }
  void set_colours(std::uint32_t background, std::uint32_t text_colour) override {
    HBRUSH brush = CreateSolidBrush(system_colour(background));
    if (!brush) return;
    if (brush_) DeleteObject(brush_);
    brush_ = brush;
    background_ = background;
    text_ = text_colour;
  }

  std::optional<Field> field_of(HWND control) const {
    for (const auto& [id, handle] : controls_) {
      if (handle == control) return id;
    }
    return std::nullopt;
  }
  // The control's background is painted with the returned brush after this call, so ownership
  // stays here.
  LRESULT colour_edit(HDC dc) const {
    SetTextColor(dc, system_colour(text_));
    SetBkColor(dc, system_colour(background_));
    return reinterpret_cast<LRESULT>(brush_);
  }

 private:
  HWND find(Field id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
  }

  HWND main_;
  HINSTANCE instance_;
  HFONT font_;
  HBRUSH brush_ = nullptr;
  std::uint32_t background_ = 0, text_ = 0;
  std::map<Field, HWND> controls_;
};

class MainWindow final : public Window {
 public:
  explicit MainWindow(HWND hwnd) : hwnd_(hwnd) {}
  void invalidate() override { InvalidateRect(hwnd_, nullptr, FALSE); }
  void focus_main() override { SetFocus(hwnd_); }
  void set_cursor(Cursor cursor) override { SetCursor(LoadCursorW(nullptr, cursor == Cursor::Hand ? IDC_HAND : IDC_ARROW)); }
  void capture(bool on) override {
    if (on) {
      SetCapture(hwnd_);
    } else if (GetCapture() == hwnd_) {
      ReleaseCapture();
    }
  }
  ClientSize client() const override {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return {r.right - r.left, r.bottom - r.top, GetDpiForWindow(hwnd_)};
  }
  bool visible() const override { return IsWindowVisible(hwnd_) && !IsIconic(hwnd_); }
  bool foreground() const override { return GetForegroundWindow() == hwnd_ && !IsIconic(hwnd_); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void bring_up() override {
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
  }
  void quit(int code) override { PostQuitMessage(code); }
  // Blocks until the menu closes, while its modal loop still dispatches messages to wndproc. Item
  // ids start at 1 because TrackPopupMenu returns 0 for a dismissed menu: items[2] has id 3, and 3
  // comes back as index 2.
  std::optional<std::size_t> popup(const std::vector<std::string>& items, std::optional<std::size_t> marked) override {
    HMENU menu = CreatePopupMenu();
    if (!menu) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const UINT flags = MF_STRING | (marked == i ? MF_CHECKED : MF_UNCHECKED);
      AppendMenuW(menu, flags, i + 1, wide(menu_label(items[i])).c_str());
    }
    POINT at{};
    GetCursorPos(&at);
    const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
    if (chosen <= 0) return std::nullopt;
    return static_cast<std::size_t>(chosen - 1);
  }

 private:
  HWND hwnd_;
};

// Reachable from the window procedure while the record is installed.
Direct2dCanvas* CANVAS = nullptr;
// Like CANVAS, points into an object the record owns; run must null it before DestroyWindow sends
// its last messages to wndproc.
EditFields* FIELDS = nullptr;
// The paint report, for tests that click the window: with ZEPA_WINDOW_REPORT naming a file,
// each paint appends one line of its hits (rectangles in client pixels) and drawing operations.
TeeCanvas* TEE = nullptr;
std::string REPORT;

void write_report() {
  std::string line;
  {
    // The inner block ends the borrow before the file is written. Text that is not valid UTF-8 is
    // replaced in the dump instead of throwing.
    Borrow app = borrow();
    if (!app) return;
    const nlohmann::json frame{{"hits", hits_json(app->hits, app->scale)},
                               {"ops", TEE->record().ops()},
                               {"view", app->view},
                               {"tab", app->tab},
                               {"arabic", app->arabic},
                               {"scale", app->scale}};
    line = frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  if (auto file = os::OutputFile::append(REPORT)) (void)file->write(line);
}

std::optional<PadReading> read_pad() {
  const auto pad = client::system_pads().read(0);
  if (!pad) return std::nullopt;
  return PadReading{pad->buttons, pad->left_x, pad->left_y};
}

std::optional<Key> key_of(WPARAM key) {
  switch (key) {
    case VK_TAB: return Key::Tab;
    case VK_LEFT: return Key::Left;
    case VK_UP: return Key::Up;
    case VK_RIGHT: return Key::Right;
    case VK_DOWN: return Key::Down;
    case VK_RETURN: return Key::Enter;
    case VK_SPACE: return Key::Space;
    case VK_ESCAPE: return Key::Escape;
    default: return std::nullopt;
  }
}

// The borrow ends on return, so the mouse handlers that take the converted point start without it.
// With no record the scale is 1.
float scale_now() {
  Borrow app = borrow();
  return app ? app->scale : 1.0f;
}

// CreateWindowExW already sends messages here, before canvas and fields exist, so those pointers
// are tested before use. Cases that break get the system's default handling.
LRESULT CALLBACK wndproc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      on_size();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint marks the area as painted, so it runs even without a canvas; otherwise Windows
      // would keep sending WM_PAINT. Size and DPI are bound afresh each time because either may
      // have changed.
      HDC dc = BeginPaint(hwnd, &ps);
      if (CANVAS && dc) {
        RECT r{};
        GetClientRect(hwnd, &r);
        CANVAS->bind(dc, r.right - r.left, r.bottom - r.top, GetDpiForWindow(hwnd));
        on_paint();
        if (TEE) write_report();
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE: on_close(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      // Keeps the cursor chosen by set_cursor; default handling would put the class arrow back.
      // The borders still get their resize cursors.
      if (LOWORD(lparam) == HTCLIENT) return 1;
      break;
    case WM_GETMINMAXINFO: {
      const PixelSize least = minimum_size(GetDpiForWindow(hwnd));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {least.width, least.height};
      return 0;
    }
    case WM_KEYDOWN:
      if (const auto key = key_of(wparam)) on_key(*key, GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_COMMAND: {
      const auto field = FIELDS ? FIELDS->field_of(reinterpret_cast<HWND>(lparam)) : std::nullopt;
      const WORD code = HIWORD(wparam);
      if (field && (code == EN_SETFOCUS || code == EN_KILLFOCUS)) on_field_focus(*field, code == EN_SETFOCUS);
      return 0;
    }
    case WM_TIMER:
      if (wparam == PAD_TIMER) {
        on_pad(read_pad());
        if (SETUP_MODE) InvalidateRect(hwnd, nullptr, FALSE);
      } else {
        on_state_timer();
      }
      return 0;
    case WM_CTLCOLOREDIT:
      if (FIELDS) return FIELDS->colour_edit(reinterpret_cast<HDC>(wparam));
      break;
    case WM_MOUSEMOVE: {
      on_mouse_move(mouse_point(static_cast<std::uint32_t>(lparam), scale_now()));
      // Leave tracking ends once WM_MOUSELEAVE has been sent, so each move asks for it again.
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_LBUTTONDOWN: on_button_down(mouse_point(static_cast<std::uint32_t>(lparam), scale_now())); return 0;
    case WM_LBUTTONUP: on_button_up(mouse_point(static_cast<std::uint32_t>(lparam), scale_now())); return 0;
    case WM_MOUSELEAVE: on_mouse_leave(); return 0;
    // One notch of a common wheel is 120 units: 120 gives 1.0, and -60 from a finer wheel gives
    // -0.5.
    case WM_MOUSEWHEEL: on_wheel(static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / WHEEL_DELTA); return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Takes the rectangle Windows proposes for the new DPI. on_size is also called directly,
      // because the DPI has changed even if the size in pixels has not.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      on_size();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_REFRESH: on_refresh(); return 0;
    case WM_SHOW: on_show(); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Enter and Tab typed into a field: Enter runs the field's rule instead of reaching it, Tab
// gives the keyboard back to the main window.
bool pre_translate(const MSG& msg, HWND main) {
  // True means the message is used up and run drops it. Enter in a field passes on what
  // on_enter_in_field answers; Tab moves the focus but returns false, so the key is still
  // dispatched.
  if (msg.message != WM_KEYDOWN || msg.hwnd == main || !FIELDS) return false;
  if (msg.wParam == VK_RETURN) {
    if (const auto field = FIELDS->field_of(msg.hwnd)) return on_enter_in_field(*field);
  } else if (msg.wParam == VK_TAB) {
    SetFocus(main);
  }
  return false;
}

}  // namespace

std::unique_ptr<Fields> edit_fields(void* main_window) {
  auto hwnd = static_cast<HWND>(main_window);
  return std::make_unique<EditFields>(hwnd, reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)));
}

// Posting returns at once and leaves the work to the thread that runs the message loop.
void show() {
  if (const auto hwnd = MAIN.load()) PostMessageW(reinterpret_cast<HWND>(hwnd), WM_SHOW, 0, 0);
}

void refresh_soon() {
  if (const auto hwnd = MAIN.load()) PostMessageW(reinterpret_cast<HWND>(hwnd), WM_REFRESH, 0, 0);
}

Status run(const StatePtr& state) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!instance) return fail(os::last_error("module"));
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = wndproc;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = L"ZEPAMain";
  if (!RegisterClassExW(&type)) return fail(os::last_error("register class"));
  // The 100 by 100 size is provisional: the final placement needs the window's DPI, known only
  // once it exists. WS_CLIPCHILDREN keeps the main window's painting off the edit controls.
  HWND hwnd = CreateWindowExW(0, L"ZEPAMain", L"ZEPA", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return fail(os::last_error("create window"));
  MAIN = reinterpret_cast<std::uintptr_t>(hwnd);
  const BOOL dark = TRUE;
  (void)DwmSetWindowAttribute(hwnd, DARK_TITLE_BAR, &dark, sizeof dark);
  if (SETUP_MODE) SetWindowTextW(hwnd, L"ZEPA Setup");
  const PixelRect placed = initial_placement(GetDpiForWindow(hwnd), GetSystemMetrics(SM_CXSCREEN),
                                             GetSystemMetrics(SM_CYSCREEN), SETUP_MODE);
  SetWindowPos(hwnd, nullptr, placed.x, placed.y, placed.w, placed.h, SWP_NOZORDER);

  auto canvas = Direct2dCanvas::make();
  if (!canvas) {
    MAIN = 0;
    DestroyWindow(hwnd);
    return fail(std::move(canvas).error());
  }
  CANVAS = canvas->get();
  std::unique_ptr<Canvas> drawing = std::move(*canvas);
  if (auto report = os::get_env("ZEPA_WINDOW_REPORT"); report && !report->empty()) {
    REPORT = std::move(*report);
    // The tee takes over the canvas while CANVAS still points at the Direct2D object inside, whose
    // address the moves do not change, so WM_PAINT can bind it directly.
    auto tee = std::make_unique<TeeCanvas>(std::move(drawing));
    TEE = tee.get();
    drawing = std::move(tee);
  }
  auto fields = std::make_unique<EditFields>(hwnd, instance);
  FIELDS = fields.get();
  static const os::SystemClock CLOCK;
  install(make_app({std::move(drawing), std::move(fields), std::make_unique<MainWindow>(hwnd)}, state, CLOCK,
                   assets::page()));
  SetTimer(hwnd, STATE_TIMER, 250, nullptr);
  SetTimer(hwnd, PAD_TIMER, 33, nullptr);
  if (!START_HIDDEN.load()) {
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
  }

  MSG msg;
  // WM_QUIT gives 0 and an error gives -1; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (pre_translate(msg, hwnd)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The order of teardown matters: first no new posts, then no timer ticks, then the record goes.
  // The window is destroyed only after the pointers are null, since DestroyWindow calls wndproc
  // again.
  MAIN = 0;
  KillTimer(hwnd, STATE_TIMER);
  KillTimer(hwnd, PAD_TIMER);
  uninstall();
  CANVAS = nullptr;
  FIELDS = nullptr;
  TEE = nullptr;
  DestroyWindow(hwnd);
  return ok();
}

}  // namespace zepa::ui::native
