// The installation run behind "Install now": it copies the program, makes its shortcuts, may
// register it to start with Windows and installs the chosen drivers in one elevated run of the
// program, turning what that run writes to its progress file into the record's steps. Its
// outside world is a small set of calls, so a test runs it with fakes and a fake clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace zepa::ui::native {

struct RunServices {
  // Copies the program for the user (with a desktop shortcut when asked): the installed file.
  std::function<Result<std::string>(bool desktop)> install;
  // Writes the start-at-login value for the installed program; its outcome is not examined.
  std::function<void(const std::string& program)> start_at_login;
  // Starts `program` elevated with the `drivers` command and waits for it; fails at once when
  // Windows gives no permission.
  std::function<Status(const std::string& program, const std::vector<std::string>& drivers,
                       const std::string& progress_file)>
      elevate;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Asks the window to repaint; any thread.
  std::function<void()> refresh;
  std::string progress_file;  // where the elevated run reports
};

inline constexpr std::chrono::milliseconds SETTLE_WAIT{400}, LINKS_WAIT{350}, RESULT_WAIT{500},
    PROGRESS_POLL{250};

// This process's own: the installer, the Run value through the system's reg, the elevated
// `drivers` run, real waits, the window's repaint, and the progress file in the temporary folder.
RunServices real_run_services();

// "Install now": start_run with the real services, the thread left to end by itself.
void setup_run();

// In phase 0 only, checked under the lock: plans the steps, enters phase 1, asks for a repaint
// and starts the installation thread, which the caller owns. Nothing in any other phase, so a
// second press on a stale "Install now" starts nothing.
std::optional<std::thread> start_run(RunServices services);

// Starts the program the run installed as the copy that takes over, not waiting for it and
// ignoring a failure; nothing before a run has installed it. The window quits either way.
void open_installed();

// The installation thread's whole work: ends in phase 2.
void installation_run(const RunServices& services, bool desktop, bool autostart,
                      const std::vector<std::string>& drivers);

}  // namespace zepa::ui::native
