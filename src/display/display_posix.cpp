// The native build's display configuration, in memory, made once from:
//   ZEPA_SIM_SCREENS   the desktop "WxH@X,Y;..." (adapters \\.\DISPLAY1, 2, ...)
//   ZEPA_SIM_DISPLAY   WxH@HZ[/BITS]: the current mode of every screen (else its size at 60 Hz)
//   ZEPA_SIM_MODES     WxH@HZ[/BITS],...: every screen's modes
// Every change is written to ZEPA_SIM_LOG. The virtual display stand-in adds its monitors here.
#include "display/display.hpp"

#include <fmt/format.h>

#include "display/memory.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::display {

MemoryConfig& system_memory() {
  static MemoryConfig config = [] {
    const std::optional<Mode> mode = parse_mode(os::get_env("ZEPA_SIM_DISPLAY").value_or(""));
    const std::vector<Mode> modes = parse_modes(os::get_env("ZEPA_SIM_MODES").value_or(""));
    std::vector<MemoryConfig::Screen> screens;
    for (Settings settings : parse_desktop(os::get_env("ZEPA_SIM_SCREENS").value_or(""))) {
      const std::size_t number = screens.size() + 1;
      if (mode) settings.mode = *mode;
      screens.push_back({{fmt::format("\\\\.\\DISPLAY{}", number), fmt::format("MONITOR\\SIM{:04}\\0", number)},
                         settings,
                         modes});
    }
    return MemoryConfig(std::move(screens), [](std::string_view line) { os::sim_log(fmt::format("display {}", line)); });
  }();
  return config;
}

Config& system() { return system_memory(); }

}  // namespace zepa::display
