// Native stand-in for the system's tools: recorded; "reg" applied to the registry file, curl run.
#include "os/tool.hpp"

#include "os/env.hpp"
#include "os/registry_internal.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {
namespace {

void record(Tool tool, std::span<const std::string> arguments) {
  sim_log(command_line(file_name(tool_file(tool)), arguments));
}

}  // namespace

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  if (tool == Tool::Curl) {
    auto finished = capture_tool(tool, arguments);
    if (!finished) return fail(finished.error());
    return finished->exit_code;
  }
  record(tool, arguments);
  return tool == Tool::Reg ? sim_reg_command(arguments) : 0u;
}

Result<Finished> capture_tool(Tool tool, std::span<const std::string> arguments) {
  if (tool == Tool::Curl) {
    record(tool, arguments);
    SpawnOptions options;
    options.path = "/usr/bin/curl";
    options.arguments.assign(arguments.begin(), arguments.end());
    return run(std::move(options));
  }
  auto code = run_tool(tool, arguments);
  if (!code) return fail(code.error());
  Finished finished;
  finished.exit_code = *code;
  if (tool == Tool::PowerShell) finished.output = get_env("ZEPA_SIM_POWERSHELL").value_or("");
  return finished;
}

Status start_tool(Tool tool, std::span<const std::string> arguments, std::string_view) {
  record(tool, arguments);
  return ok();
}

}  // namespace zepa::os
