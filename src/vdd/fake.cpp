/*
 * Answers driver requests from a script, through a device whose requests all run one lambda over
 * state shared with the driver. Adding and removing act on the in-memory display configuration, so
 * code that polls the screens sees the monitor come and go. Opening again gives another device on
 * the same state and the same record. The state only refers to the display configuration, which
 * must therefore outlive the devices as well as the driver.
 */
#include "vdd/fake.hpp"

#include <fmt/format.h>

namespace zepa::vdd {
namespace {

class FakeDevice final : public Device {
 public:
  using State = std::function<std::optional<std::uint32_t>(std::uint32_t, const Request&)>;
  explicit FakeDevice(State answer) : answer_(std::move(answer)) {}
  std::optional<std::uint32_t> request(std::uint32_t code, const Request& input) override { return answer_(code, input); }

 private:
  State answer_;
};

std::string_view request_name(std::uint32_t code) {
  switch (code) {
    case IOCTL_VERSION: return "version";
    case IOCTL_ADD: return "add";
    case IOCTL_REMOVE: return "remove";
    case IOCTL_KEEP_ALIVE: return "keep-alive";
    default: return "unknown";
  }
}

}  // namespace

// The log runs before the lock is taken, so it may itself ask for the recorded requests without a
// deadlock. It can be called from several threads at once.
void FakeDriver::State::record(std::string line) {
  if (log) log(line);
  std::lock_guard lock(mutex);
  requests.push_back(std::move(line));
}

FakeDriver::FakeDriver(display::MemoryConfig& displays, Script script, Log log)
    : state_(std::make_shared<State>(displays, std::move(script), std::move(log))) {}

std::vector<std::string> FakeDriver::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::optional<Handle> FakeDriver::open() {
  if (!state_->script.installed) return std::nullopt;
  // The device holds the state, so a keep-alive thread may outlive this driver.
  return std::make_shared<FakeDevice>([state = state_](std::uint32_t code,
                                                      const Request& input) -> std::optional<std::uint32_t> {
    const Script& script = state->script;
    // Tested before the code is looked at, so a hanging driver also records its keep-alives, as
    // "cancel keep-alive", and does not count them.
    if (script.hang) {
      state->record(fmt::format("cancel {}", request_name(code)));
      return std::nullopt;
    }
    switch (code) {
      case IOCTL_VERSION: state->record("version"); return script.version;
      case IOCTL_KEEP_ALIVE:
        ++state->keep_alives;
        if (state->log) state->log("keep-alive");
        return 0;
      case IOCTL_ADD:
        state->record("add");
        state->displays.plug({{script.name, "MONITOR\\PSCCDD0\\{virtual}"}, {}, script.modes, script.appear_after});
        if (script.lose_monitor) state->displays.lose_monitor(script.name);
        return script.index;
      case IOCTL_REMOVE:
        // The index bytes are only recorded: index 258 gives "remove 01 02", while the monitor to
        // unplug is found by the script's name.
        state->record(fmt::format("remove {:02x} {:02x}", input[0], input[1]));
        state->displays.unplug(script.name);
        return 0;
      default: state->record(fmt::format("unknown {:#x}", code)); return std::nullopt;
    }
  });
}

}  // namespace zepa::vdd
