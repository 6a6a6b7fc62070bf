#include "os/tool.hpp"

#include "os/error.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/win.hpp"

namespace zepa::os {

Result<std::uint32_t> run_tool(Tool tool, std::span<const std::string> arguments) {
  wchar_t folder[MAX_PATH];
  const UINT size = GetSystemDirectoryW(folder, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return fail(last_error("cannot find the system folder"));
  SpawnOptions options;
  options.path = join_path(win::narrow(std::wstring_view(folder, size)), tool_file(tool));
  options.arguments.assign(arguments.begin(), arguments.end());
  auto child = spawn(options);
  if (!child) return fail(child.error());
  return child->wait();
}

}  // namespace zepa::os
