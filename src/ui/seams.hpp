// What the control process takes from parts that are not built into it yet. Each answers as
// the system does while that part is absent, and gives way to the real call once it lands.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "ui/state.hpp"

namespace zepa::ui::seams {

// Installs this program for the user with a desktop shortcut: the installed program's path.
Result<std::string> install_with_desktop();

// Writes or removes the start-at-login entry.
void run_at_login(bool on);

// The native window: run returns its error text when it cannot be made; show brings it forward.
Status native_run(const StatePtr& state);
void native_show();

// Starts the browser of the fallback window with its arguments and waits for it to end.
Status run_browser(const std::string& path, const std::vector<std::string>& arguments);

// Invites: offers a code found on the clipboard or handed over by "open".
void offer(const StatePtr& state, const std::string& code);

}  // namespace zepa::ui::seams
