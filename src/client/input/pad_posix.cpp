// The native build's pads follow the script in ZEPA_SIM_PADS (see parse_pad_script); without
// it no controller is connected. Every motor setting is appended to ZEPA_SIM_LOG as
// "pad motors slot=N large=L small=S".
#include "client/input/pad.hpp"

#include <fmt/format.h>

#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::client {
namespace {

class LoggedPads final : public PadSource {
 public:
  LoggedPads(const os::Clock& clock, std::vector<ScriptedPadSource::Step> script) : script_(clock, std::move(script)) {}
  std::optional<PadReading> read(std::uint32_t slot) override { return script_.read(slot); }
  void set_motors(std::uint32_t slot, std::uint16_t large, std::uint16_t small) override {
    os::sim_log(fmt::format("pad motors slot={} large={} small={}", slot, large, small));
  }

 private:
  ScriptedPadSource script_;
};

}  // namespace

PadSource& system_pads() {
  static const os::SystemClock clock;
  static LoggedPads source(clock, [] {
    const auto text = os::get_env("ZEPA_SIM_PADS");
    return text ? parse_pad_script(*text).value_or(std::vector<ScriptedPadSource::Step>{})
                : std::vector<ScriptedPadSource::Step>{};
  }());
  return source;
}

}  // namespace zepa::client
