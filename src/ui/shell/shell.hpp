// What ties the control process to the Windows shell besides the commands of ui/mod.hpp
// (open, launch, setup): start at login and the invite offer.
#pragma once

#include <string>
#include <string_view>

#include "ui/state.hpp"

namespace zepa::ui {

// Writes (the launcher's path, quoted) or removes the value ZEPA under the Run key through the
// system's reg, and waits for it; its outcome is ignored. Blocks the calling thread meanwhile.
void run_at_login(bool on);
// The same value for `program` (the setup window's freshly installed copy).
void start_at_login(std::string_view program);

// Shows an invite code to the user as the state's offer ("ZEPA-" and groups of four): at most
// once per run of the control process for each code, and never this PC's own invite.
// Anything that is not a code is ignored. Takes the state's lock.
void offer(const StatePtr& state, const std::string& code);

}  // namespace zepa::ui
