/*
 * Runs tools from the Windows system folder. tool_options builds the full path and copies the
 * arguments, and each entry point hands the result to spawn or run. run_tool waits for the exit
 * code, capture_tool returns what run gathers, and start_tool returns without waiting.
 */
#include "os/tool.hpp"

#include "os/error.hpp"
#include "os/file.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

Result<SpawnOptions> tool_options(Tool tool, std::span<const std::string> arguments) {
  wchar_t folder[MAX_PATH];
  const UINT size = GetSystemDirectoryW(folder, MAX_PATH);
  // On success the size leaves out the final null; for a buffer that is too small it is the size
  // needed, so MAX_PATH or more also means failure.
  if (size == 0 || size >= MAX_PATH) return fail(last_error("cannot find the system folder"));
  SpawnOptions options;
  options.path = join_path(win::narrow(std::wstring_view(folder, size)), tool_file(tool));
  options.arguments.assign(arguments.begin(), arguments.end());
  return options;
}

}  // namespace

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  auto options = tool_options(tool, arguments);
  if (!options) return fail(options.error());
  auto child = spawn(*options);
  if (!child) return fail(child.error());
  return child->wait();
}

Result<Finished> capture_tool(Tool tool, std::span<const std::string> arguments) {
  auto options = tool_options(tool, arguments);
  if (!options) return fail(options.error());
  return run(std::move(*options));
}

Status start_tool(Tool tool, std::span<const std::string> arguments, std::string_view folder) {
  auto options = tool_options(tool, arguments);
  if (!options) return fail(options.error());
  options->folder = std::string(folder);
  options->breakaway = Breakaway::Yes;
  // The child object lives only for this statement and is not waited for, so only a failed start
  // is reported.
  if (auto child = spawn(*options); !child) return fail(child.error());
  return ok();
}

}  // namespace zepa::os
