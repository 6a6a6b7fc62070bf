// Connections the cloud brokers to this PC: a pushed "incoming" event makes sure a host child
// runs and has it admit the guest through the brokered relay room; one from the user's own
// account with a game also starts the game (ui/cloud/game_start.hpp). And the launch a desktop
// game shortcut hands over, sent once the account is signed in.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/cloud/services.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

struct Incoming {
  std::string room, secret, relay, from;
  bool own = false;
  std::string game;  // own connections only, and only a well-formed id; else empty
};

// The event's members by their rules; nothing when one breaks them.
std::optional<Incoming> read_incoming(const nlohmann::json& event);

// On the cloud client's reader thread, which it blocks for a host start and 600 ms after it.
// An event that breaks the rules is dropped without a word.
void on_cloud_incoming(const StatePtr& state, const nlohmann::json& event, Services& services = process_services());

// The pending-launch thread's body: waits up to 150 x 200 ms for a signed-in account, then
// connects to one of the user's own devices with the game; an error goes to the console.
void pending_launch(const StatePtr& state, const Launch& launch, Services& services = process_services());

}  // namespace zepa::ui
