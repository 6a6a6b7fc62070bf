// What the control process takes from parts that are not built into it yet. Each answers as
// the system does while that part is absent, and gives way to the real call once it lands.
#pragma once

#include <string>

#include "core/result.hpp"
#include "ui/state.hpp"

namespace zepa::ui::seams {

// Installs this program for the user with a desktop shortcut: the installed program's path.
Result<std::string> install_with_desktop();

// The native window: run returns its error text when it cannot be made; show brings it forward.
Status native_run(const StatePtr& state);
void native_show();
// Asks the window for a snapshot and a repaint; any thread.
void native_refresh();

}  // namespace zepa::ui::seams
