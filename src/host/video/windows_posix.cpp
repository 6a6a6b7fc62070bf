// The stand-in desktop's monitors, shared by the synthetic capture and the display stand-in,
// and its windows on them.
#include "host/video/capture.hpp"
#include "host/video/sim_video.hpp"

#include <algorithm>
#include <limits>

#include "apps/apps.hpp"
#include "core/text.hpp"
#include "os/env.hpp"

namespace zepa::host::sim {
namespace {

std::optional<std::int32_t> parse_i32(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const auto n = text::parse_u32(text);
  if (!n || *n > 1'000'000) return std::nullopt;
  return negative ? -static_cast<std::int32_t>(*n) : static_cast<std::int32_t>(*n);
}

// Overlap area, or minus the squared gap to the nearest edge when they do not meet.
std::int64_t closeness(const apps::Rect& r, const Monitor& m) {
  const std::int64_t right = m.left + std::int64_t{m.width}, bottom = m.top + std::int64_t{m.height};
  const std::int64_t w = std::min<std::int64_t>(r.right, right) - std::max<std::int64_t>(r.left, m.left);
  const std::int64_t h = std::min<std::int64_t>(r.bottom, bottom) - std::max<std::int64_t>(r.top, m.top);
  if (w > 0 && h > 0) return w * h;
  const std::int64_t dx = std::max<std::int64_t>(0, -w), dy = std::max<std::int64_t>(0, -h);
  return -(dx * dx + dy * dy);
}

}  // namespace

std::vector<Monitor> parse_monitors(std::string_view text) {
  std::vector<Monitor> out;
  while (!text.empty()) {
    const auto end = text.find(';');
    const auto item = text::trim(text.substr(0, end));
    const auto x = item.find('x'), at = item.find('@'), comma = item.find(',');
    if (x != std::string_view::npos && at != std::string_view::npos && comma != std::string_view::npos && x < at &&
        at < comma) {
      const auto w = text::parse_u32(item.substr(0, x)), h = text::parse_u32(item.substr(x + 1, at - x - 1));
      const auto l = parse_i32(item.substr(at + 1, comma - at - 1)), t = parse_i32(item.substr(comma + 1));
      if (w && h && l && t && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384) {
        out.push_back({static_cast<std::int64_t>(out.size() + 1), *l, *t, *w, *h});
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (out.empty()) out.push_back({1, 0, 0, 1280, 720});
  return out;
}

std::vector<Monitor> monitors() { return parse_monitors(os::get_env("ZEPA_SIM_SCREENS").value_or("")); }

std::int64_t monitor_of_window(std::int64_t hwnd) {
  const std::vector<Monitor> all = monitors();
  const std::optional<apps::Rect> rect = apps::client_rect(hwnd);
  if (!rect) {
    const auto primary =
        std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.left == 0 && m.top == 0; });
    return primary == all.end() ? all.front().handle : primary->handle;
  }
  std::int64_t best = all.front().handle, best_closeness = std::numeric_limits<std::int64_t>::min();
  for (const Monitor& m : all) {
    if (const std::int64_t c = closeness(*rect, m); c > best_closeness) best = m.handle, best_closeness = c;
  }
  return best;
}

}  // namespace zepa::host::sim

namespace zepa::host::stream {

Windows& system_windows() {
  class OnMonitors final : public AppWindows {
   public:
    std::int64_t monitor_of(std::int64_t handle) override { return sim::monitor_of_window(handle); }
  };
  static OnMonitors windows;
  return windows;
}

}  // namespace zepa::host::stream
