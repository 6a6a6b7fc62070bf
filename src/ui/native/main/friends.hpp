// What the account service knows, on the main screen: the friends card (sign-in, adding and
// answering friends, friends with a play button, the user's own other devices online) and the
// games card of one own device's first games as cover tiles. Window thread, inside a frame.
#pragma once

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// The games device: while signed in, the first own device that is not this PC, is online and
// has published a non-empty game list; null when there is none.
const Json* games_device(const Json& state);

void friends_card(App& app, const Json& state, R rect);
// The card at (24, top, W - 48, 200) for the games device.
void games_card(App& app, const Json& device, float top);

}  // namespace zepa::ui::native
