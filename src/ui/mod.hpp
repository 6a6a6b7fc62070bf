// The control process and its front doors, as the dispatcher calls them.
#pragma once

#include <string>

#include "core/result.hpp"

namespace zepa::ui {

// Runs the control process until it ends; with `serve` on, without window and tray.
Status run(bool serve);
// Runs the setup window until it closes.
Status run_setup();
// Hands an invite code or link to a running control process, or starts one with it pending.
Status open_invite(const std::string& invite);
// Hands a game launch to a running control process, or starts one with it pending.
Status launch_game(const std::string& device, const std::string& game);

}  // namespace zepa::ui
