// The views paint dispatches to (through `App::views`, which a test may replace), each drawn
// into the frame with the App's primitives (see the top of app.hpp) from the frame's copy of
// the state document. Each lives in its own folder and header, included here.
#pragma once

#include "ui/native/account/account.hpp"
#include "ui/native/app.hpp"
#include "ui/native/games/games.hpp"
#include "ui/native/main/main.hpp"
#include "ui/native/settings/rows.hpp"
#include "ui/native/setup/screen.hpp"
