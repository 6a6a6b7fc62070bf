// The system's own command-line tools, run by their full path in the system folder (never
// searched for, since a bare name is looked up first in the program's own, user-writable
// folder), with no window and no standard streams, and waited for. Any thread.
// Natively nothing is run: each call is recorded to the stand-ins' log (os/sim_log.hpp) as the
// tool's name and its command line; "reg" is applied to the registry stand-in (os/registry.hpp)
// and ends with 0, or 1 when a value or key to delete is missing or the arguments are not
// understood; "curl" runs the program ZEPA_SIM_CURL names with the same arguments (unset:
// curl is missing and cannot be started); the others end with 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::os {

enum class Tool { Reg, PowerShell, Cmd, Curl };

// The tool's path below the system folder ("reg.exe", "WindowsPowerShell\v1.0\powershell.exe").
std::string_view tool_file(Tool tool);

// The tool's exit code, or why it could not be started.
Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments);

}  // namespace zepa::os
