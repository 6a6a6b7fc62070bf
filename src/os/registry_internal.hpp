// Shared by the native stand-ins only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zepa::os {

// Applies a `reg` command line to the registry stand-in's file: "add KEY [/v NAME /t TYPE
// /d DATA] /f" and "delete KEY [/v NAME] /f"; reg's exit code (0 done, 1 failed).
std::uint32_t sim_reg_command(std::span<const std::string> arguments);

}  // namespace zepa::os
