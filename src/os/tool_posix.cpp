// Native stand-in for the system's tools: recorded, and "reg" applied to the registry file.
#include "os/tool.hpp"

#include "os/env.hpp"
#include "os/process.hpp"
#include "os/registry_internal.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  sim_log(command_line(file_name(tool_file(tool)), arguments));
  return tool == Tool::Reg ? sim_reg_command(arguments) : 0u;
}

}  // namespace zepa::os
