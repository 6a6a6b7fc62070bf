// The native build injects into a log and plugs pads into a fake bus. ZEPA_SIM_DESKTOP
// ("x,y,width,height") sets its virtual desktop; every record it is given is appended to
// ZEPA_SIM_LOG as "input key scan=S flags=F" or "input mouse dx=X dy=Y data=D
// flags=F" (flags in hex). ZEPA_SIM_NO_VIGEM makes the bus behave as if its driver were not
// installed.
#include "host/input/input.hpp"

#include <fmt/format.h>

#include "host/input/sim_input.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::host::input {
namespace {

class LoggedSink final : public InputSink {
 public:
  explicit LoggedSink(Desktop desktop) : desktop_(desktop) {}
  Desktop desktop() const override { return desktop_; }
  void send(const SystemInput& input) override {
    if (input.type == SystemInput::Type::Keyboard) {
      os::sim_log(fmt::format("input key scan={} flags={:#x}", input.scan, input.flags));
    } else {
      os::sim_log(fmt::format("input mouse dx={} dy={} data={} flags={:#x}", input.dx, input.dy,
                           static_cast<std::int32_t>(input.mouse_data), input.flags));
    }
  }

 private:
  const Desktop desktop_;
};

}  // namespace

InputSink& system_sink() {
  static LoggedSink sink([] {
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
