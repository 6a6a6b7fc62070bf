// Display modes of the screens.
#pragma once

#include "core/result.hpp"

namespace zepa::display {

// Prints the display modes; always succeeds once built.
Status list_modes();

}  // namespace zepa::display
