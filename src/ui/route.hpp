// The control process's one command interface: every front end's action enters here as a
// method, an exact path and a form body, and almost every one answers with the fresh state
// document. Any thread; the state's mutex is taken only for short steps, never across a wait.
#pragma once

#include <string>

#include "ui/http.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

Reply route(const StatePtr& state, const std::string& method, const std::string& path, const std::string& body);

// The state document as the "state" reply, built under the state's mutex.
Reply state_reply(const StatePtr& state);

}  // namespace zepa::ui
