// The children's status lines and the player form: any bytes leave the slots consistent, and
// the player's arguments are either "bad address" or a target that reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "os/env.hpp"
#include "ui/child/command.hpp"
#include "ui/child/intake.hpp"

// An invite code's relay comes from the settings file: read one of our own, not the cwd's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zepa::os::set_env("ZEPA_HOME", zepa::os::temp_folder() + "/zepa-fuzz-child-lines");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = zepa::text::utf8_lenient(std::string_view(reinterpret_cast<const char*>(data), size));
  zepa::ui::HostState host;
  zepa::ui::PlayState play;
  for (const std::string_view line : zepa::text::split(text, '\n')) {
    zepa::ui::on_host_line(host, line);
    zepa::ui::on_play_line(play, line);
  }
  for (const auto& guest : host.guests) {
    std::size_t same = 0;
    for (const auto& other : host.guests) same += other.token == guest.token ? 1 : 0;
    if (same != 1) std::abort();
  }
  if (host.client != (host.guests.empty() ? std::string() : host.guests.front().ip)) std::abort();

  const std::size_t cut = text.find('&');
  const std::string addr = text.substr(0, cut), pin = cut == std::string::npos ? "" : text.substr(cut + 1);
  if (const auto args = zepa::ui::play_args({{"addr", addr}, {"pin", pin}})) {
    if (args->size() < 4 || (*args)[0] != "play") std::abort();
    const auto again = zepa::ui::play_args({{"addr", (*args)[1]}});
    if (!again || (*again)[1] != (*args)[1]) std::abort();
  } else if (args.error().message != "bad address") {
    std::abort();
  }
  return 0;
}
