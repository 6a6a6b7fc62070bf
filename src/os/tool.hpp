// The system's own command-line tools, run by their full path in the system folder (never
// searched for, since a bare name is looked up first in the program's own, user-writable
// folder), with no window. Any thread.
// Natively each call is recorded to the stand-ins' log (os/sim_log.hpp) as the tool's name and
// its command line. "reg" is applied to the registry stand-in (os/registry.hpp) and ends with 0,
// or 1 when a value or key to delete is missing or the arguments are not understood; "curl" runs
// the program ZEPA_SIM_CURL names with the same arguments (unset: curl is missing and cannot be
// started); PowerShell and cmd are never run: they end with 0, and PowerShell's captured output
// is ZEPA_SIM_POWERSHELL's text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/process.hpp"

namespace zepa::os {

enum class Tool { Reg, PowerShell, Cmd, Curl };

// The tool's path below the system folder ("reg.exe", "WindowsPowerShell\v1.0\powershell.exe").
std::string_view tool_file(Tool tool);

// Runs the tool with no standard streams and waits: its exit code, or why it could not start.
Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments);

// Runs the tool with its input on the null device, capturing both outputs, and waits.
Result<Finished> capture_tool(Tool tool, std::span<const std::string> arguments);

// Starts the tool in `folder` without standard streams and lets it run on, outside this
// process's job where the job allows (Breakaway::Yes).
Status start_tool(Tool tool, std::span<const std::string> arguments, std::string_view folder);

}  // namespace zepa::os
