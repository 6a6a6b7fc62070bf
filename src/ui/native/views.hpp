// The views paint dispatches to (through `App::views`, which a test may replace), each drawn
// into the frame with the App's primitives (see the top of app.hpp) from the frame's copy of
// the state document. A view that has not landed yet draws nothing (views.cpp); each moves
// into its own file when it lands, and its line leaves views.cpp.
#pragma once

#include "ui/native/app.hpp"

namespace zepa::ui::native {

void main_screen(App& app, const Json& data);
void account_screen(App& app, const Json& data);
void games_screen(App& app, const Json& data);
// The rows of the settings tab `app.tab` from `top` down (with the version line on tab 3).
void settings_rows(App& app, const Json& data, float top);
// The installer window's whole frame.
void setup_screen(App& app);

}  // namespace zepa::ui::native
