/*
 * Turns a share target into a window handle and wraps a driver-made virtual screen as a
 * ScreenHold, for either platform to use.
 */
#include "host/platform.hpp"

#include "apps/apps.hpp"
#include "host/lines.hpp"
#include "vdd/vdd.hpp"

namespace zepa::host {

std::optional<std::int64_t> window_of(const stream::ShareTarget& target) {
  // A stale handle falls through to the program lookup, so a restarted program is found again.
  if (target.window != 0 && apps::is_window(target.window)) return target.window;
  if (!target.exe.empty()) return apps::find_by_exe(target.exe);
  return std::nullopt;
}

Result<std::unique_ptr<ScreenHold>> add_driver_screen(std::uint32_t width, std::uint32_t height, std::uint32_t hz) {
  // Owns the VirtualScreen, so its lifetime ends with the hold's.
  struct Held final : ScreenHold {
    explicit Held(vdd::VirtualScreen held) : screen(std::move(held)) {}
    vdd::VirtualScreen screen;
  };
  Result<vdd::VirtualScreen> screen = vdd::VirtualScreen::create(vdd::system_ports(say), width, height, hz);
  if (!screen) return fail(screen.error());
  return std::unique_ptr<ScreenHold>(std::make_unique<Held>(std::move(screen).value()));
}

}  // namespace zepa::host
