// Texts the installer hands to other programs: PowerShell, the command line of a game shortcut,
// and the removal script that cmd runs after an uninstall. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zepa::install {

// A literal for a PowerShell `-like` pattern: "[", "]", "*", "?" and the backtick each get a
// backtick before them.
std::string like_escaped(std::string_view text);

// The PowerShell command that ends every zepa process under `folder` except `own_pid`.
std::string stop_command(std::string_view folder, std::uint32_t own_pid);

// "launch DEVICE ID"; a word that the command line would split or change (empty, white space or
// a double quote in it) is quoted by the C runtime's rules, since the ids come from the cloud.
std::string launch_arguments(std::string_view device, std::string_view game_id);

// The folder as the removal script must name it. cmd reads a script in the OEM code page, so a
// path with non-ASCII characters is named by its 8.3 `short_path` when that is plain ASCII.
std::string script_folder(std::string_view folder, const std::optional<std::string>& short_path);

// The removal script's bytes for an absolute `folder` (as script_folder gives it); lines end in
// CR LF and every "%" of the folder is doubled, since cmd expands "%" in a script.
std::string removal_script(std::string_view folder);

}  // namespace zepa::install
