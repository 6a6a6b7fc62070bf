// The native build's pads follow the script in ZEPA_SIM_PADS (see parse_pad_script); without
// it no controller is connected. Rumble is recorded.
#include "client/pad.hpp"

#include "os/env.hpp"

namespace zepa::client {

PadSource& system_pads() {
  static const os::SystemClock clock;
  static ScriptedPadSource source(clock, [] {
    const auto text = os::get_env("ZEPA_SIM_PADS");
    return text ? parse_pad_script(*text).value_or(std::vector<ScriptedPadSource::Step>{})
                : std::vector<ScriptedPadSource::Step>{};
  }());
  return source;
}

}  // namespace zepa::client
