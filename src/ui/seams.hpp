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

// The embedded page.
std::string page();

// Child processes: a start error is the text to store; stops end and wait for the child.
enum class Child { Host, Player };
Status spawn_child(const StatePtr& state, Child child, const std::string& argument);
void stop_child(const StatePtr& state, Child child);
// One line to the host child's standard input; dropped without a host child.
void host_command(const StatePtr& state, const std::string& line);

// Writes or removes the start-at-login entry.
void run_at_login(bool on);

// Starts the browser of the fallback window with its arguments and waits for it to end.
Status run_browser(const std::string& path, const std::vector<std::string>& arguments);

// Invites: offers a code found on the clipboard or handed over by "open".
void offer(const StatePtr& state, const std::string& code);
// A game launch handed over by "launch", once the account is signed in.
void pending_launch(const StatePtr& state, const Launch& launch);
// A pushed "incoming" event of the cloud client.
void on_cloud_incoming(const StatePtr& state, const std::string& event);

}  // namespace zepa::ui::seams
