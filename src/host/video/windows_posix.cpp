// The stand-in desktop's monitors, shared by the synthetic capture and the display stand-in,
// and its windows on them.
#include "host/video/capture.hpp"
#include "host/video/sim_video.hpp"

#include <algorithm>
#include <limits>

#include "apps/apps.hpp"
#include "display/memory.hpp"
#include "os/env.hpp"

namespace zepa::host::sim {
namespace {

// Overlap area, or minus the squared gap to the nearest edge when they do not meet.
std::int64_t closeness(const apps::Rect& r, const Monitor& m) {
  // Widened to 64 bits before adding, so a monitor far from the origin cannot overflow.
  const std::int64_t right = m.left + std::int64_t{m.width}, bottom = m.top + std::int64_t{m.height};
  // Positive is the shared width, negative the gap. A window from 100 to 300 and a monitor from
  // 1920 to 3840 give 300 - 1920 = -1620; if their heights overlap, the result is -(1620 * 1620) =
  // -2624400. Rectangles that only touch score 0, between overlap and distance.
  const std::int64_t w = std::min<std::int64_t>(r.right, right) - std::max<std::int64_t>(r.left, m.left);
  const std::int64_t h = std::min<std::int64_t>(r.bottom, bottom) - std::max<std::int64_t>(r.top, m.top);
  if (w > 0 && h > 0) return w * h;
  const std::int64_t dx = std::max<std::int64_t>(0, -w), dy = std::max<std::int64_t>(0, -h);
  return -(dx * dx + dy * dy);
}

}  // namespace

std::vector<Monitor> parse_monitors(std::string_view text) {
  std::vector<Monitor> out;
  // Handles count from 1 in the order of the text, so parsing the same text again gives the same
  // handles.
  for (const display::Settings& s : display::parse_desktop(text))
    out.push_back({static_cast<std::int64_t>(out.size() + 1), s.x, s.y, s.mode.width, s.mode.height});
  return out;
}

std::vector<Monitor> monitors() { return parse_monitors(os::get_env("ZEPA_SIM_SCREENS").value_or("")); }

std::int64_t monitor_of_window(std::int64_t hwnd) {
  const std::vector<Monitor> all = monitors();
  const std::optional<apps::Rect> rect = apps::client_rect(hwnd);
  // Without a client rectangle the monitor at the origin is taken, else the first one.
  if (!rect) {
    const auto primary =
        std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.left == 0 && m.top == 0; });
    return primary == all.end() ? all.front().handle : primary->handle;
  }
  std::int64_t best = all.front().handle, best_closeness = std::numeric_limits<std::int64_t>::min();
  for (const Monitor& m : all) {
    // The strict comparison keeps the earlier monitor on a tie.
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
