// What every card of the main screen shares: its frame and its heading, and the number
// readers the cards use on the state document. Window thread, inside a frame.
#pragma once

#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// The card's surface: `card` with corner radius 22, outlined in `line`.
void card_frame(App& app, R rect);
// Title, status dot and subtitle of the card framed by `rect`; the y its content starts at.
float card_title(App& app, R rect, std::string_view title, std::string_view subtitle, bool on);

// The member as a number, 0 when missing or not a number.
double number(const Json& value, std::string_view key);
// A number cut toward zero to a whole one (within the 64-bit range).
long long whole(double value);

}  // namespace zepa::ui::native
