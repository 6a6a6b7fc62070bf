// The `vdd` command: what the driver and the desktop look like with and without a virtual screen.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "os/console.hpp"
#include "vdd/vdd.hpp"

namespace zepa::vdd {

void probe(const Ports& ports, std::uint32_t width, std::uint32_t height, std::uint64_t seconds) {
  const display::Say& say = ports.say;
  const std::optional<std::uint32_t> version = available(ports.driver);
  if (!version) {
    say("Parsec Virtual Display Adapter: not reachable\n");
    return;
  }
  say(fmt::format("Parsec Virtual Display Adapter found (version {})\n", *version));
  say(fmt::format("screens before: {}\n", list_form(screens(ports.displays))));
  Result<VirtualScreen> screen = VirtualScreen::create(ports, width, height, 60);
  if (!screen) {
    say(fmt::format("failed: {}\n", screen.error().message));
    restore_layout(ports.displays);
    return;
  }
  say(fmt::format("screens with the virtual one: {}\n", list_form(screens(ports.displays))));
  const std::vector<std::string> lines = mode_lines(ports.displays.modes(screen->name()));
  say(fmt::format("virtual screen modes:\n  {}\n", fmt::join(lines, "\n  ")));
  // Any number of seconds may be asked for; beyond what milliseconds hold it is as good as forever.
  constexpr std::uint64_t LONGEST = std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000;
  ports.sleep(std::chrono::seconds(std::min(seconds, LONGEST)));
  { [[maybe_unused]] const VirtualScreen dropped = std::move(screen).value(); }
  ports.sleep(std::chrono::seconds(1));
  say(fmt::format("screens after: {}\n", list_form(screens(ports.displays))));
}

Status probe(std::uint32_t width, std::uint32_t height, std::uint64_t seconds) {
  probe(system_ports([](std::string_view line) { (void)os::write_stdout(line); }), width, height, seconds);
  return ok();
}

}  // namespace zepa::vdd
