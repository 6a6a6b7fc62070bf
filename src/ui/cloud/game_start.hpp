// Starting a game on this PC for a connection from the user's own account, and keeping the
// host child sharing the game's window while guests are connected. Runs on a detached thread
// of its own; ends by itself (game missing, launch failed, no guest left, no window in 300 s,
// window gone for more than 20 s). Several may run at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/apps.hpp"
#include "games/games.hpp"
#include "ui/cloud/services.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

void play_game(const StatePtr& state, const std::string& id, Services& services = process_services());

// The game's window: of the windows that are not minimised and whose program lies in the
// game's folder, the largest client area; the later one in window order on a tie.
std::optional<apps::AppWindow> game_window(const games::Game& game, const std::vector<apps::AppWindow>& windows);

}  // namespace zepa::ui
