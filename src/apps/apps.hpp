// Shareable top-level windows: which count, their description, the best window of a program,
// bringing one to the front, and a window's client rectangle on the desktop. Reads the desktop
// only (and changes the foreground window in `focus`); free functions for any thread. Nothing
// reports an error: vanished windows and closed processes give empty texts or nothing.
// Natively ZEPA_SIM_WINDOWS names a file of fake windows, one per line, top to bottom:
//   handle|title|executable path|flags|client width|client height|client x|client y
// flags letters: v visible, o has an owner, t tool window, c cloaked, i minimised, s owned by
// this process, g gone (no longer a window).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::apps {

struct AppWindow {
  std::string title;  // untrimmed
  std::string exe;    // file name of the owning process's executable; empty when unknown
  std::string path;   // its full path; empty when unknown
  std::int64_t hwnd = 0;
  std::int32_t width = 0, height = 0;  // client area; 0, 0 when minimised
  bool minimised = false;
};

// Screen coordinates.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Every shareable window in the system's top-to-bottom order.
std::vector<AppWindow> list();
std::optional<AppWindow> describe_window(std::int64_t hwnd);
// As describe_window; nothing for handle 0.
std::optional<AppWindow> describe(std::int64_t hwnd);
// The shareable window of that executable (ASCII case ignored) that is not minimised and has
// the largest client area; the last in window order on a tie.
std::optional<std::int64_t> find_by_exe(std::string_view exe);
// Restores a minimised window and brings it to the front; results are ignored.
void focus(std::int64_t hwnd);
// Whether the handle names a window at all, shareable or not.
bool is_window(std::int64_t hwnd);
std::string exe_of(std::int64_t hwnd);
std::string path_of(std::int64_t hwnd);
// Nothing for a window that is gone, minimised, hidden, or has an empty client area.
std::optional<Rect> client_rect(std::int64_t hwnd);

// What the system says about one window, asked lazily in the order the rule needs.
class WindowFacts {
 public:
  virtual ~WindowFacts() = default;
  virtual bool visible() = 0;
  virtual bool has_owner() = 0;
  virtual bool tool_window() = 0;
  virtual bool cloaked() = 0;  // false when the system cannot say
  virtual std::string title() = 0;
  virtual bool this_process() = 0;
  virtual std::string path() = 0;
  virtual bool minimised() = 0;
  virtual std::optional<Rect> client_rect() = 0;
};

// The shareability rule over one window's facts (the first failing test gives nothing).
std::optional<AppWindow> shareable(WindowFacts& facts, std::int64_t hwnd);
// The choice of `find_by_exe` over a list.
std::optional<std::int64_t> pick_by_exe(const std::vector<AppWindow>& windows, std::string_view exe);
// The part after the last backslash (the whole text without one).
std::string exe_from_path(std::string_view path);

}  // namespace zepa::apps
