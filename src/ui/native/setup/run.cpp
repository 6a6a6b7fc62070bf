/*
 * Takes the installation from the button press to the finished phase. start_run claims the record
 * under its lock and gives a new thread its own copies of the choices. There installation_run
 * copies the program first, because start at login and the drivers need the installed path, and
 * then works through the remaining steps in the order they were planned. Installation writes each
 * change into the shared record and then asks for a repaint, which is how the window learns of it.
 */
#include "ui/native/setup/run.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "drivers/drivers.hpp"
#include "os/file.hpp"
#include "install/install.hpp"
#include "settings/settings.hpp"
#include "ui/native/native.hpp"
#include "ui/seams.hpp"
#include "ui/shell/shell.hpp"
#include "update/update.hpp"
#include "ui/native/setup/progress.hpp"
#include "ui/native/setup/setup.hpp"
#include "ui/native/setup/setup_texts.hpp"

namespace zepa::ui::native {
namespace {

// Abnormal means the elevate call threw; it is also the value held until the call returns.
enum class Elevation { Succeeded, Failed, Abnormal };

// The detail a driver step shows while the elevated run reports this stage; nothing for a
// stage that is not a running one.
std::optional<SetupText> running_detail(std::string_view stage) {
  if (stage == "download") return SetupText::Downloading;
  if (stage == "verify") return SetupText::Verifying;
  if (stage == "install") return SetupText::InstallingDriver;
  return std::nullopt;
}

bool ends_driver(std::string_view stage) { return stage == "done" || stage == "fail"; }

class Installation {
 public:
  Installation(const RunServices& services) : services_(services) {
    // Anything but exactly "en" selects Arabic.
    arabic_ = settings::Settings::load().get("lang") != "en";
  }

  void step(std::string_view name, StepState state, std::string_view detail = {}) {
    // change_step takes and releases the mutex itself, so the repaint is asked for with no lock
    // held. A caller must not hold SETUP.mutex here, since it is not recursive.
    change_step(name, state, detail);
    services_.refresh();
  }
  void step(std::string_view name, StepState state, SetupText detail) {
    step(name, state, setup_text(detail, arabic_));
  }

  void finish(std::optional<std::string> installed) {
    {
      // The path and the phase change under one lock, so a frame that sees phase 2 also sees the
      // final path. After a failed copy the path is empty and open_installed starts nothing.
      std::lock_guard lock(SETUP.mutex);
      if (SETUP.record) {
        SETUP.record->installed = std::move(installed);
        SETUP.record->phase = 2;
      }
    }
    services_.refresh();
  }

  void start_at_login(const std::string& program) {
    step("autostart", StepState::Running);
    settings::Settings settings = settings::Settings::load();
    if (settings.set("run_at_login", "1")) settings.save();
    services_.start_at_login(program);
    step("autostart", StepState::Done);
  }

  // The elevate call blocks on a helper thread while this one follows the progress file and
  // updates the steps. `drivers` must not be empty, because its first name is read;
  // installation_run checks that.
  void install_drivers(const std::string& program, const std::vector<std::string>& drivers) {
    // Lines left by an earlier run would be taken for this run's results, so the file goes before
    // the elevated process starts.
    const std::string& progress = services_.progress_file;
    (void)os::remove_file(progress);
    step(drivers.front(), StepState::Running, SetupText::WaitingPermission);

    std::atomic<bool> finished{false};
    Elevation outcome = Elevation::Abnormal;
    std::thread elevation([&] {
      // An exception leaving a thread's function would end the process, and `finished` would stay
      // false.
      try {
        outcome = services_.elevate(program, drivers, progress) ? Elevation::Succeeded : Elevation::Failed;
      } catch (...) {
        outcome = Elevation::Abnormal;
      }
      finished.store(true);
    });
    follow_progress(progress, PROGRESS_POLL, [&] { return finished.load(); }, services_.sleep,
                    [&](std::string_view line) { handle(line); });
    elevation.join();

    std::vector<std::string> reported;
    // Reads the whole file again to collect the drivers that got a final line. With "vigem" and
    // "cable" asked for and only "vigem" reported done, "cable" is marked failed below.
    for (const std::string& line : read_progress(progress))
      if (const auto parsed = drivers::parse_line(line); parsed && ends_driver(parsed->stage))
        reported.emplace_back(parsed->name);
    const SetupText missing =
        outcome == Elevation::Succeeded ? SetupText::DidNotFinish : SetupText::NoPermission;
    for (const std::string& driver : drivers)
      if (std::find(reported.begin(), reported.end(), driver) == reported.end())
        step(driver, StepState::Failed, missing);
    (void)os::remove_file(progress);
  }

 private:
  void handle(std::string_view line) {
    const auto parsed = drivers::parse_line(line);
    if (!parsed) return;
    if (parsed->stage == "done") step(parsed->name, StepState::Done);
    else if (parsed->stage == "fail") step(parsed->name, StepState::Failed, parsed->message);
    else if (const auto detail = running_detail(parsed->stage)) step(parsed->name, StepState::Running, *detail);
  }

  const RunServices& services_;
  bool arabic_ = true;
};

}  // namespace

RunServices real_run_services() {
  RunServices services;
  services.install = [](bool desktop) { return install::install_with(desktop); };
  services.start_at_login = [](const std::string& program) { start_at_login(program); };
  services.elevate = [](const std::string& program, const std::vector<std::string>& drivers,
                        const std::string& progress) { return drivers::install_elevated(program, drivers, progress); };
  services.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  services.refresh = [] { refresh_soon(); };
  services.progress_file = drivers::progress_file();
  return services;
}

void setup_run() {
  if (std::optional<std::thread> run = start_run(real_run_services())) run->detach();
}

std::optional<std::thread> start_run(RunServices services) {
  bool desktop = false, autostart = false;
  std::vector<std::string> drivers;
  {
    std::lock_guard lock(SETUP.mutex);
    // Check and phase change share one critical section, so of two presses only one can get past
    // it.
    if (!SETUP.record || SETUP.record->phase != 0) return std::nullopt;
    Setup& setup = *SETUP.record;
    setup.steps = plan_steps(setup);
    setup.phase = 1;
    desktop = setup.desktop;
    autostart = setup.autostart;
    drivers = drivers_to_install(setup);
  }
  services.refresh();
  // The closure owns the services and the driver list, so the references installation_run takes
  // stay valid until the thread ends.
  return std::thread([services = std::move(services), desktop, autostart, drivers = std::move(drivers)] {
    installation_run(services, desktop, autostart, drivers);
  });
}

void open_installed() {
  std::optional<std::string> program;
  {
    std::lock_guard lock(SETUP.mutex);
    if (SETUP.record) program = SETUP.record->installed;
  }
  if (program) (void)update::start_handed_over(*program);
}

void installation_run(const RunServices& services, bool desktop, bool autostart,
                      const std::vector<std::string>& drivers) {
  Installation run(services);
  services.sleep(SETTLE_WAIT);

  const Result<std::string> installed = services.install(desktop);
  if (!installed) {
    run.step("files", StepState::Failed, installed.error().message);
    run.finish(std::nullopt);
    return;
  }
  const std::string& program = *installed;
  run.step("files", StepState::Done);
  run.step("links", StepState::Running);
  // The install call above has already returned, so this wait only keeps the step visible as
  // running.
  services.sleep(LINKS_WAIT);
  run.step("links", StepState::Done);

  if (autostart) run.start_at_login(program);
  if (!drivers.empty()) run.install_drivers(program, drivers);

  // Leaves the last step's result on screen for a moment before the phase changes the view.
  services.sleep(RESULT_WAIT);
  run.finish(program);
}

}  // namespace zepa::ui::native
