// Native stand-in for the system's tools: recorded, and "reg" applied to the registry file.
#include "os/tool.hpp"

#include "os/env.hpp"
#include "os/process.hpp"
#include "os/registry_internal.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  sim_log(command_line(file_name(tool_file(tool)), arguments));
  if (tool == Tool::Curl) {
    const auto program = get_env_text("ZEPA_SIM_CURL");
    if (!program || program->empty()) return fail("curl.exe: The system cannot find the file specified. (2)", 2);
    auto child = spawn(SpawnOptions{*program, {arguments.begin(), arguments.end()}});
    if (!child) return fail(child.error());
    return child->wait();
  }
  return tool == Tool::Reg ? sim_reg_command(arguments) : 0u;
}

}  // namespace zepa::os
