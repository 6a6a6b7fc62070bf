// The host child and the player child: copies of this program started into the job, one slot
// per role in ui::State, two reader threads per child that hand its status lines to the intake
// and keep its last "ZEPA: " error, and the host child's standard input.
//
// Lock order: a role's start lock, then the ui::State mutex. Callers never hold the state's
// mutex across these calls (they take it themselves, and never across a start, a kill or a wait).
// Any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

enum class Role { Host, Player };

// Stored in State::job once at start-up; nothing when the system cannot make one.
std::optional<os::Job> make_job();

// Starts this program with `args` in the role's slot, replacing whatever the slot held (an
// earlier child is let go, not ended: callers stop it first or start only into an empty slot).
// Fails with the system's text, or "cannot start: " and it, changing nothing. Takes no start
// lock: a caller that decides on `running` holds lock_start(role) itself.
Status spawn_child(const StatePtr& state, Role role, const std::vector<std::string>& args);
// Empties the slot (reported values cleared, generation raised even when it was empty), then
// kills the child and waits for it.
void stop_child(const StatePtr& state, Role role);
// Writes one HostCommandLine and its "\n" under the state's mutex, so lines never interleave;
// dropped without a host child, and a failed write is ignored.
void host_command(const StatePtr& state, const std::string& line);

// One check-then-start of a role at a time: whoever reads `running` to decide on a start holds
// this across the read and the start, or two requests at once would both start a child.
std::unique_lock<std::mutex> lock_start(Role role);

// Under the role's start lock: starts the child with `args` unless one runs. A start error is
// stored in the role's `error`. True when this call tried a start, whether it failed or not.
bool start_unless_running(const StatePtr& state, Role role, const std::vector<std::string>& args);
// Under the role's start lock: stops the child, then starts it with `args` (an error likewise);
// with When::OnlyIfRunning nothing happens when no child runs. True when it tried a start.
enum class When { Always, OnlyIfRunning };
bool restart(const StatePtr& state, Role role, const std::vector<std::string>& args, When when = When::Always);

}  // namespace zepa::ui
