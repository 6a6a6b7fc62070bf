// Running an Act: the steps every Act shares (copy what it reads, run its own steps with the
// record released, then snapshot and repaint) and, per Act, its own steps. Window thread only,
// never while the record is borrowed.
#pragma once

#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// What an Act reads, copied before its steps run so that no borrow is held across them.
struct ActContext {
  StatePtr state;
  Json data;
};

enum class Then : std::uint8_t { Refresh, Stop };  // Stop: the Act ends without a refresh

// Runs one Act; dropped when there is no window record.
void perform(Act act);

// The Act's own steps (acts.cpp). A step that changes the record borrows it for that change
// only.
Then act_steps(const Act& act, const ActContext& context);

// What follows a changed setting (the device update for "name" and "friends_can_join").
void after_setting(const StatePtr& state, std::string_view key);

}  // namespace zepa::ui::native
