// The views paint dispatches to (through `App::views`, which a test may replace), each drawn
// into the frame with the App's primitives (see the top of app.hpp) from the frame's copy of
// the state document. A view that has not landed yet draws nothing (views.cpp); each lives in
// its own file and header, included here.
#pragma once

#include "ui/native/account/account.hpp"
#include "ui/native/app.hpp"
#include "ui/native/games/games.hpp"
#include "ui/native/settings/rows.hpp"
#include "ui/native/setup/screen.hpp"

namespace zepa::ui::native {

void main_screen(App& app, const Json& data);

}  // namespace zepa::ui::native
