/*
 * Asks Windows separately for the size and the rate, so a failed rate query leaves the size
 * intact.
 */
#include "client/screen.hpp"

#include "os/win.hpp"

#include <algorithm>

namespace zepa::client {

Screen screen_metrics() {
  Screen screen;
  // Clamped first, since a negative value would wrap to a huge width in the cast.
  screen.width = static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CXSCREEN), 0));
  screen.height = static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CYSCREEN), 0));
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  screen.rate = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) ? mode.dmDisplayFrequency : 60;
  return screen;
}

}  // namespace zepa::client
