/*
 * Maps each tool to its path relative to the system folder; PowerShell alone lies in subfolders.
 */
#include "os/tool.hpp"

namespace zepa::os {

std::string_view tool_file(Tool tool) {
  switch (tool) {
    case Tool::Reg: return "reg.exe";
    case Tool::PowerShell: return "WindowsPowerShell\\v1.0\\powershell.exe";
    case Tool::Cmd: return "cmd.exe";
    case Tool::Curl: return "curl.exe";
  }
  return "";
}

}  // namespace zepa::os
