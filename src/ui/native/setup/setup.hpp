// The installer's record: what the user chose, the installation's steps and its phase, held in
// one process-wide cell that the window thread and the installation run share. Every holder
// takes the lock only to copy or change fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::ui::native {

enum class StepState : std::uint8_t { Waiting = 0, Running = 1, Done = 2, Failed = 3 };

struct SetupDriver {
  std::string name;
  bool chosen = false;
  bool installed = false;
};

struct SetupStep {
  std::string name;
  StepState state = StepState::Waiting;
  std::string detail;  // what a running step does, or why it failed

  bool operator==(const SetupStep&) const = default;
};

struct Setup {
  std::vector<SetupDriver> drivers;  // always "vigem", "vdd", "cable", in that order
  std::vector<SetupStep> steps;      // empty until the installation starts
  std::optional<std::string> installed;  // the installed program, once a run copied it
  bool desktop = true;
  bool autostart = false;
  std::uint8_t phase = 0;  // 0 choosing, 1 installing, 2 finished; only ever moves forward
};

struct SetupCell {
  std::mutex mutex;
  std::optional<Setup> record;  // empty until setup_init
};
extern SetupCell SETUP;

// Monotonic nanoseconds of the first setup_init, 0 until then; set once, read without a lock.
extern std::atomic<std::uint64_t> SETUP_T0;
// Seconds from SETUP_T0 to `now_ns` (os::monotonic_ns), 0 while unset: the animations' t.
double setup_seconds(std::uint64_t now_ns);

// The drivers in the order of the record.
inline constexpr std::string_view SETUP_DRIVERS[] = {"vigem", "vdd", "cable"};

// A fresh record: each driver chosen exactly when `installed` says it is missing.
Setup fresh_setup(const std::function<bool(std::string_view)>& installed);

// Stores a fresh record made from the drivers found on this PC, replacing any earlier one, and
// sets SETUP_T0 the first time. Blocks while the drivers are looked for.
void setup_init();

// The label of a step ("cable" and any name not known).
std::string_view step_text(bool arabic, std::string_view name);

// The chosen drivers that are not installed, in the record's order.
std::vector<std::string> drivers_to_install(const Setup& setup);
// The steps a run of `setup` makes: "files" running, "links", "autostart" with its option, then
// the chosen drivers that are not installed, in the record's order.
std::vector<SetupStep> plan_steps(const Setup& setup);

// Flips "desktop", "autostart" or a driver's chosen flag; anything else changes nothing.
void setup_toggle(std::string_view name);

// Gives the first step named `name` the state and the detail (an empty one too); false when no
// step has that name or there is no record.
bool change_step(std::string_view name, StepState state, std::string_view detail);

}  // namespace zepa::ui::native
