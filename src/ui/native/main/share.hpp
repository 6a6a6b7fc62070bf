// The share card, first of the main screen's row: sharing on and off, the shared screen or
// window, the invite code or link, the home-network PIN and the players with their
// permissions. Every change is an Act. Window thread, inside a frame.
#pragma once

#include <string>
#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// An invite as the card shows it: a code ("ZEPA-...") unchanged; a link up to its first "#"
// (the secret after it is never shown) with every "https://" removed.
std::string invite_shown(std::string_view invite);
// The first three characters, a blank and the rest: "123456" as "123 456", "12" as "12 ".
std::string pin_shown(std::string_view pin);

void share_card(App& app, const Json& state, R rect);

}  // namespace zepa::ui::native
