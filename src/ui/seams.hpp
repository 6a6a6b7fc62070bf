// What the control process takes from parts that are not built into it yet. Each answers as
// the system does while that part is absent, and gives way to the real call once it lands.
#pragma once

#include <string>

#include "core/result.hpp"
#include "ui/state.hpp"

namespace zepa::ui::seams {

// Installs this program for the user with a desktop shortcut: the installed program's path.
Result<std::string> install_with_desktop();


}  // namespace zepa::ui::seams
