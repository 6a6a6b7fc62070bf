#include "host/platform.hpp"

#include "apps/apps.hpp"

namespace zepa::host {

std::optional<std::int64_t> window_of(const stream::ShareTarget& target) {
  if (target.window != 0 && apps::is_window(target.window)) return target.window;
  if (!target.exe.empty()) return apps::find_by_exe(target.exe);
  return std::nullopt;
}

}  // namespace zepa::host
