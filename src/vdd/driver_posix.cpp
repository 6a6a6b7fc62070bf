// The native build's virtual display driver, on the in-memory display configuration. Steered by
// ZEPA_SIM_VDD (unset: not installed) with the words version=N, index=N (the add request's
// answer), appear=N (polls before its monitor is listed; default 1), never=1 (it never is),
// hang=1 (no request completes), lost=1 (its monitor handle is never found), and by
// ZEPA_SIM_VDD_MODES, its monitor's modes (WxH@HZ,...). Requests go to ZEPA_SIM_LOG as "vdd ...".
#include <fmt/format.h>

#include "display/memory.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"
#include "os/sim_words.hpp"
#include "vdd/fake.hpp"

namespace zepa::vdd {
namespace {

constexpr std::string_view DEFAULT_MODES = "1280x720@60,1920x1080@60,1920x1080@144,2560x1440@60";

FakeDriver::Script script() {
  FakeDriver::Script script;
  const std::optional<std::string> steer = os::get_env("ZEPA_SIM_VDD");
  script.installed = steer.has_value();
  const auto words = os::sim_words(steer.value_or(""));
  const auto word = [&](std::string_view key, std::uint64_t otherwise) {
    const auto found = words.find(key);
    return found == words.end() ? otherwise : found->second;
  };
  script.version = static_cast<std::uint32_t>(word("version", 1));
  script.index = static_cast<std::uint32_t>(word("index", 0));
  script.appear_after = word("never", 0) != 0 ? -1 : static_cast<int>(std::min<std::uint64_t>(word("appear", 1), 1000));
  script.hang = word("hang", 0) != 0;
  script.lose_monitor = word("lost", 0) != 0;
  script.modes = display::parse_modes(os::get_env("ZEPA_SIM_VDD_MODES").value_or(std::string(DEFAULT_MODES)));
  return script;
}

}  // namespace

Driver& system_driver() {
  static FakeDriver driver(display::system_memory(), script(),
                           [](std::string_view line) { os::sim_log(fmt::format("vdd {}", line)); });
  return driver;
}

}  // namespace zepa::vdd
