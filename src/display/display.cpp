/*
 * Lists display modes and makes temporary mode switches through a Config, with wrappers that use
 * the one from system(). A switch leaves the stored settings alone, so undoing it takes only a
 * change without settings. ModeChange ties that undoing to its lifetime by calling the restore
 * function it was given.
 */
#include "display/display.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "os/console.hpp"

namespace zepa::display {

std::vector<Mode> modes(const std::string& device) { return system().modes(device); }

void list_modes(Config& config, const Say& say) {
  const std::optional<std::string> device = config.primary();
  if (!device) return;
  using Entry = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  std::vector<Entry> entries;
  // Depth is left out, so modes that differ only in bits become equal entries.
  for (const Mode& mode : config.modes(*device)) entries.emplace_back(mode.width, mode.height, mode.hz);
  std::sort(entries.begin(), entries.end());
  // std::unique drops equal neighbours only, so the sort must come first.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  if (const std::optional<Settings> now = config.current(*device))
    say(fmt::format("now: {}x{} @ {} Hz\n", now->mode.width, now->mode.height, now->mode.hz));
  for (const auto& [width, height, hz] : entries) say(fmt::format("{}x{} @ {}\n", width, height, hz));
}

Status list_modes() {
  list_modes(system(), [](std::string_view line) { (void)os::write_stdout(line); });
  return {};
}

long switch_mode(Config& config, const std::string& device, const Mode& mode) {
  // The 0, 0 position has no effect because DM_POSITION is not among the fields.
  return config.change(device, Settings{mode, 0, 0}, DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY,
                       CDS_FULLSCREEN);
}

void restore_mode(Config& config, const std::string& device) { (void)config.change(device, std::nullopt, 0, 0); }

ModeChange::ModeChange(std::string device, std::function<void(const std::string&)> restore, Say say)
    : device_(std::move(device)), restore_(std::move(restore)), say_(std::move(say)) {}

ModeChange::~ModeChange() {
  restore_(device_);
  say_("[display] screen restored\n");
  say_("@display restored\n");
}

}  // namespace zepa::display
