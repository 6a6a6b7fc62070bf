/*
 * Keeps the installer's record and the rules for changing it. setup_init stores a record,
 * setup_toggle edits the choices, plan_steps turns them into steps when a run starts, and
 * change_step then updates those steps by name. The functions that touch SETUP lock it themselves,
 * while the others work on the Setup they are given, so start_run can call plan_steps with the
 * lock already held.
 */
#include "ui/native/setup/setup.hpp"

#include "drivers/drivers.hpp"
#include "os/clock.hpp"
#include "ui/native/setup/setup_texts.hpp"

namespace zepa::ui::native {

SetupCell SETUP;
std::atomic<std::uint64_t> SETUP_T0{0};

double setup_seconds(std::uint64_t now_ns) {
  const std::uint64_t start = SETUP_T0.load(std::memory_order_relaxed);
  // An earlier time would wrap round in the unsigned subtraction and give a huge t.
  if (start == 0 || now_ns < start) return 0;
  return static_cast<double>(now_ns - start) / 1e9;
}

Setup fresh_setup(const std::function<bool(std::string_view)>& installed) {
  Setup setup;
  for (std::string_view name : SETUP_DRIVERS) {
    const bool present = installed(name);
    setup.drivers.push_back({std::string(name), !present, present});
  }
  return setup;
}

void setup_init() {
  // Looked up before the lock is taken, so a slow search does not hold up a paint that wants the
  // record.
  Setup setup = fresh_setup(drivers::installed);
  {
    std::lock_guard lock(SETUP.mutex);
    SETUP.record = std::move(setup);
  }
  std::uint64_t unset = 0;
  // Succeeds only while the value is 0, so a later call replaces the record without restarting the
  // animations.
  SETUP_T0.compare_exchange_strong(unset, os::monotonic_ns());
}

std::string_view step_text(bool arabic, std::string_view name) {
  SetupText text = SetupText::StepCable;
  if (name == "files") text = SetupText::StepFiles;
  else if (name == "links") text = SetupText::StepLinks;
  else if (name == "autostart") text = SetupText::StepAutostart;
  else if (name == "vdd") text = SetupText::StepVdd;
  else if (name == "vigem") text = SetupText::StepVigem;
  return setup_text(text, arabic);
}

std::vector<std::string> drivers_to_install(const Setup& setup) {
  std::vector<std::string> names;
  for (const SetupDriver& driver : setup.drivers)
    if (driver.chosen && !driver.installed) names.push_back(driver.name);
  return names;
}

std::vector<SetupStep> plan_steps(const Setup& setup) {
  // "files" starts out running because the plan is made as the run begins.
  std::vector<SetupStep> steps{{"files", StepState::Running, ""}, {"links", StepState::Waiting, ""}};
  if (setup.autostart) steps.push_back({"autostart", StepState::Waiting, ""});
  for (std::string& name : drivers_to_install(setup)) steps.push_back({std::move(name), StepState::Waiting, ""});
  return steps;
}

void setup_toggle(std::string_view name) {
  std::lock_guard lock(SETUP.mutex);
  if (!SETUP.record) return;
  Setup& setup = *SETUP.record;
  if (name == "desktop") {
    setup.desktop = !setup.desktop;
    return;
  }
  if (name == "autostart") {
    setup.autostart = !setup.autostart;
    return;
  }
  for (SetupDriver& driver : setup.drivers)
    if (driver.name == name) {
      // An installed driver's flag flips as well, but drivers_to_install skips it either way.
      driver.chosen = !driver.chosen;
      return;
    }
}

bool change_step(std::string_view name, StepState state, std::string_view detail) {
  std::lock_guard lock(SETUP.mutex);
  if (!SETUP.record) return false;
  for (SetupStep& step : SETUP.record->steps)
    if (step.name == name) {
      step.state = state;
      step.detail = std::string(detail);
      return true;
    }
  return false;
}

}  // namespace zepa::ui::native
