// The native stand-ins' record of what was asked of them: one line each, appended to the file
// ZEPA_SIM_LOG names (nothing when it is unset or empty). Safe from any thread of a process.
#pragma once

#include <string_view>

namespace zepa::os {

void sim_log(std::string_view line);

}  // namespace zepa::os
