/*
 * Binds command words to the code that carries them out. The table gives functions with differing
 * signatures one shape: a handler takes the words after the command and returns a Status, which
 * dispatch turns into an exit code. Helpers above the table do the work that doesn't fit in one
 * forwarding call, such as parsing play options and merging saved settings.
 */
#include "app/dispatch.hpp"

#include <fmt/format.h>

#include "client/mod.hpp"
#include "client/video/probe.hpp"
#include "cloud/command.hpp"
#include "display/display.hpp"
#include "drivers/drivers.hpp"
#include "games/games.hpp"
#include "host/diagnostics.hpp"
#include "host/mod.hpp"
#include "install/install.hpp"
#include "os/console.hpp"
#include "ui/mod.hpp"
#include "update/update.hpp"
#include "vdd/vdd.hpp"

namespace zepa::app {
namespace {

using Rest = std::span<const std::string>;

// A missing argument reads as empty text, so a handler can't tell it from one given as "". With
// one word in rest, index 1 gives an empty string.
std::string arg(Rest rest, std::size_t index) { return index < rest.size() ? rest[index] : std::string(); }

Status print(std::string_view text) {
  (void)os::write_stdout(fmt::format("{}\n", text));
  return ok();
}

Status test444() {
  // Passed to the host test as its decoder. Getting a picture is not enough: one in a format other
  // than AYUV also counts as a failure.
  const auto decodes = [](std::span<const std::vector<std::uint8_t>> units) {
    const auto picture = client::video::decode_probe(units, [](std::string_view line) { (void)print(line); });
    return picture && picture->format == client::video::FORMAT_AYUV;
  };
  return host::test444({decodes, client::video::full_chroma_supported});
}

Status play(Rest rest) {
  Result<client::Options> options = client::parse_play(rest);
  if (!options) return fail(options.error());
  return client::run(client::with_saved_settings(std::move(options).value()));
}

const Command TABLE[] = {
    {"ui", [](Rest) { return ui::run(false); }},
    {"serve", [](Rest) { return ui::run(true); }},
    {"setup", [](Rest) { return ui::run_setup(); }},
    {"host", [](Rest) { return host::run(); }},
    {"play", play},
    {"client", play},
    {"open", [](Rest rest) { return ui::open_invite(arg(rest, 0)); }},
    {"launch", [](Rest rest) { return ui::launch_game(arg(rest, 0), arg(rest, 1)); }},
    {"account", [](Rest rest) { return cloud::command(rest); }},
    {"drivers", [](Rest rest) { return drivers::command(rest); }},
    {"games", [](Rest rest) { return games::command(rest); }},
    {"publish", [](Rest rest) { return update::publish(arg(rest, 0), arg(rest, 1), arg(rest, 2)); }},
    {"modes", [](Rest) { return display::list_modes(); }},
    {"codecs", [](Rest) { return host::probe_codecs(); }},
    {"test444", [](Rest) { return test444(); }},
    {"vdd",
     [](Rest rest) {
       // Fields that were not given keep their defaults, so a bare "vdd" probes 1920x1080 for 5
       // seconds.
       const VddArguments a = parse_vdd(rest);
       return vdd::probe(a.width, a.height, a.seconds);
     }},
    {"version", [](Rest) { return print(VERSION); }},
    {"help", [](Rest) { return print(USAGE); }},
    {"-h", [](Rest) { return print(USAGE); }},
    {"--help", [](Rest) { return print(USAGE); }},
    {"uninstall", [](Rest) { return install::uninstall(); }},
};

}  // namespace

// The span points at an array with static storage, so callers may keep it.
std::span<const Command> commands() { return TABLE; }

}  // namespace zepa::app
