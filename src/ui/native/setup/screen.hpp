// The installer's view: the brand panel, the step indicator and one of the three phases
// (choosing, installing, finished), drawn from a copy of the installer's record with the
// window's primitives. Every animation is a function of t alone, so a frame at a given t is
// always the same. Window thread, inside a paint.
#pragma once

#include <vector>

#include "ui/native/app.hpp"
#include "ui/native/setup/setup.hpp"

namespace zepa::ui::native {

// One frame from the record as it is now, t counted from SETUP_T0.
void setup_screen(App& app);

// One frame of `setup` at `t` seconds.
void draw_setup(App& app, const Setup& setup, double t);

// The share of the progress bar that is filled: steps that ended, plus 0.35 for the one under
// way, over the number of steps (a record without steps counts one), at most 1.
float progress_share(const std::vector<SetupStep>& steps);

}  // namespace zepa::ui::native
