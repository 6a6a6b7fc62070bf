// The three background threads of the control process that run until it ends: the notifier
// (a tray notice for each new join and friend request while no front end looks), the game-list
// publisher, and the update checker. Each is a thread body that never returns (in tests it
// returns once the fake sleep says so); none is joined.
#pragma once

#include "ui/cloud/services.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

// A front end that polled the state within this time is looking at it.
inline constexpr std::uint64_t LOOKING_US = 3'000'000;

// One pass every second.
void notifier(const StatePtr& state, Services& services = process_services());
// First after 6 s, every 6 s until a publication succeeds, then every 600 s; sends the
// device record only when the game list changed.
void publish_games(Services& services = process_services());
// 8 s after start, again 30 s later while the cloud cannot be asked, 6 h and 8 s once it answers.
void check_updates(Services& services = process_services());

}  // namespace zepa::ui
