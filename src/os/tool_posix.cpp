// Native stand-in for the system's tools: recorded; "reg" applied to the registry file, curl
// run as the program the test names.
#include "os/tool.hpp"

#include "os/env.hpp"
#include "os/registry_internal.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {
namespace {

// Called before the tool is acted on, so a call that then fails to start is in the log too.
void record(Tool tool, std::span<const std::string> arguments) {
  sim_log(command_line(file_name(tool_file(tool)), arguments));
}

Result<SpawnOptions> curl(std::span<const std::string> arguments) {
  const auto program = get_env_text("ZEPA_SIM_CURL");
  // Unset and empty both count as a missing curl; the failure carries 2, the Windows code for a
  // file that is not found.
  if (!program || program->empty()) return fail("curl.exe: The system cannot find the file specified. (2)", 2);
  return SpawnOptions{*program, {arguments.begin(), arguments.end()}};
}

}  // namespace

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  record(tool, arguments);
  if (tool == Tool::Curl) {
    auto options = curl(arguments);
    if (!options) return fail(options.error());
    auto child = spawn(*options);
    if (!child) return fail(child.error());
    return child->wait();
  }
  return tool == Tool::Reg ? sim_reg_command(arguments) : 0u;
}

Result<Finished> capture_tool(Tool tool, std::span<const std::string> arguments) {
  // Curl is recorded here because it goes to run, which captures its output. The other tools are
  // recorded by run_tool below, so each call is logged once.
  if (tool == Tool::Curl) {
    record(tool, arguments);
    auto options = curl(arguments);
    if (!options) return fail(options.error());
    return run(std::move(*options));
  }
  auto code = run_tool(tool, arguments);
  if (!code) return fail(code.error());
  Finished finished;
  finished.exit_code = *code;
  if (tool == Tool::PowerShell) finished.output = get_env("ZEPA_SIM_POWERSHELL").value_or("");
  return finished;
}

// The folder is ignored and nothing is started, not even curl: the log entry is the whole effect.
Status start_tool(Tool tool, std::span<const std::string> arguments, std::string_view) {
  record(tool, arguments);
  return ok();
}

}  // namespace zepa::os
