// What the control process takes from parts that are not built into it yet. Each answers as
// the system does while that part is absent, and gives way to the real call once it lands.
#pragma once

#include <string>

namespace zepa::ui::seams {

// The self-update status (taken under its own lock).
struct UpdateStatus {
  std::string available;  // a newer version found; empty when none
  float progress = 0;     // 0 to 1
  std::string state;      // "", "downloading" or "error:" and a message
};
UpdateStatus update_status();

// Whether this program runs from its per-user installation.
bool installed();

}  // namespace zepa::ui::seams
