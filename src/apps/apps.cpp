/*
 * Decides which windows may be shared and picks the best one for a program, leaving the system
 * queries to the platform backend. A handle becomes a facts object, shareable tests those facts,
 * and a window that passes comes out as an AppWindow. The platform's list() calls back into
 * describe_window, so find_by_exe chooses only among windows that have passed the same rule.
 */
#include "apps/apps.hpp"

#include "apps/backend.hpp"
#include "core/text.hpp"

namespace zepa::apps {

std::string exe_from_path(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<AppWindow> shareable(WindowFacts& facts, std::int64_t hwnd) {
  if (!facts.visible() || facts.has_owner()) return std::nullopt;
  if (facts.tool_window()) return std::nullopt;
  if (facts.cloaked()) return std::nullopt;
  std::string title = facts.title();
  // Trimming serves only the blank test; the two names must match exactly, and the title is
  // returned untrimmed.
  if (text::trim(title).empty() || title == "ZEPA" || title == "Program Manager") return std::nullopt;
  if (facts.this_process()) return std::nullopt;
  std::string path = facts.path();
  std::string exe = exe_from_path(path);
  const std::string lower = text::ascii_lower(exe);
  if (lower == "zepa.exe" || lower == "textinputhost.exe") return std::nullopt;
  const bool minimised = facts.minimised();
  const auto rect = facts.client_rect();
  // A missing rectangle counts as 0x0, which the size test below rejects unless the window is
  // minimised.
  const std::int32_t width = rect ? rect->right - rect->left : 0;
  const std::int32_t height = rect ? rect->bottom - rect->top : 0;
  if (!minimised && (width < 200 || height < 150)) return std::nullopt;
  return AppWindow{std::move(title), std::move(exe), std::move(path), hwnd, width, height, minimised};
}

std::optional<std::int64_t> pick_by_exe(const std::vector<AppWindow>& windows, std::string_view exe) {
  const std::string wanted = text::ascii_lower(exe);
  std::optional<std::int64_t> best;
  std::pair<bool, std::int64_t> best_key{false, 0};
  for (const AppWindow& w : windows) {
    if (text::ascii_lower(w.exe) != wanted) continue;
    // Pairs compare left to right, so any window that isn't minimised beats a minimised one, then
    // area decides: 800x600 gives {true, 480000}. Widening first keeps the product from
    // overflowing 32 bits.
    const std::pair<bool, std::int64_t> key{!w.minimised, std::int64_t{w.width} * w.height};
    // Using >= rather than > is what lets the later window win a tie.
    if (!best || key >= best_key) {
      best = w.hwnd;
      best_key = key;
    }
  }
  return best;
}

std::optional<AppWindow> describe_window(std::int64_t hwnd) { return shareable(*backend::facts(hwnd), hwnd); }

std::optional<AppWindow> describe(std::int64_t hwnd) {
  if (hwnd == 0) return std::nullopt;
  return describe_window(hwnd);
}

std::optional<std::int64_t> find_by_exe(std::string_view exe) { return pick_by_exe(list(), exe); }

std::string exe_of(std::int64_t hwnd) { return exe_from_path(path_of(hwnd)); }

}  // namespace zepa::apps
