/*
 * Builds command and script texts, each escaped for the program that will read it. For the removal
 * script, script_folder first picks a spelling of the folder that cmd can read, and removal_script
 * then writes it into the lines. Nothing here runs a command.
 */
#include "install/quoting.hpp"

#include <algorithm>

#include "os/shell.hpp"

namespace zepa::install {
namespace {

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string command_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos;
  return plain ? std::string(word) : os::quote_argument(word);
}

}  // namespace

std::string like_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '*' || c == '?' || c == '`') out.push_back('`');
    out.push_back(c);
  }
  return out;
}

std::string stop_command(std::string_view folder, std::uint32_t own_pid) {
  // The pattern is escaped first and the literal second, as PowerShell undoes them in the reverse
  // order. The "\*" keeps C:\Apps\ZEPA from matching C:\Apps\ZEPA2.
  return "Get-Process zepa -ErrorAction SilentlyContinue | Where-Object { $_.Path -like '" +
         os::powershell_quoted(like_escaped(folder)) + "\\*' -and $_.Id -ne " + std::to_string(own_pid) +
         " } | Stop-Process -Force";
}

std::string launch_arguments(std::string_view device, std::string_view game_id) {
  return "launch " + command_word(device) + " " + command_word(game_id);
}

std::string script_folder(std::string_view folder, const std::optional<std::string>& short_path) {
  if (!ascii(folder) && short_path && ascii(*short_path)) return *short_path;
  return std::string(folder);
}

std::string removal_script(std::string_view folder) {
  std::string quoted = "\"";
  for (char c : folder) quoted += c == '%' ? std::string("%%") : std::string(1, c);
  quoted += "\"";
  // A running program's file cannot be deleted, so the script tries up to 30 times, with a ping of
  // about one second as the pause. The last line ends the script before deleting its own file.
  return "@echo off\r\n"
         "for /l %%i in (1,1,30) do (\r\n"
         "  rmdir /s /q " + quoted + " 2>nul\r\n"
         "  if not exist " + quoted + " goto done\r\n"
         "  ping -n 2 127.0.0.1 >nul\r\n"
         ")\r\n"
         ":done\r\n"
         "(goto) 2>nul & del \"%~f0\"\r\n";
}

}  // namespace zepa::install
