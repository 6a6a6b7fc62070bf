// This PC's screen as the player sees it before it asks for a stream.
#pragma once

#include "client/params.hpp"

namespace zepa::client {

// The primary screen's size (SM_CXSCREEN / SM_CYSCREEN) and its current refresh rate, 60 when
// the system cannot say. The native stand-in reads ZEPA_SIM_SCREEN ("1920x1080", default
// 1920x1080) and ZEPA_SIM_HZ (default 60; an unusable value counts as a failed query).
Screen screen_metrics();

}  // namespace zepa::client
