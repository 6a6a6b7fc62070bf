// The native build injects into a recorder and plugs pads into a fake bus. ZEPA_SIM_DESKTOP
// ("x,y,width,height") sets the recorder's virtual desktop; ZEPA_SIM_NO_VIGEM makes the bus
// behave as if its driver were not installed.
#include "host/input.hpp"

#include "host/input_sim.hpp"
#include "os/env.hpp"

namespace zepa::host::input {

InputSink& system_sink() {
  static RecordingSink sink([] {
    const auto text = os::get_env("ZEPA_SIM_DESKTOP");
    const auto parsed = text ? parse_desktop(*text) : std::nullopt;
    return parsed.value_or(Desktop{0, 0, 1920, 1080});
  }());
  return sink;
}

PadBus& system_pad_bus() {
  static FakePadBus bus(os::get_env("ZEPA_SIM_NO_VIGEM").has_value());
  return bus;
}

}  // namespace zepa::host::input
