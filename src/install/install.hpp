// Per-user installation: where the program is installed, whether the running copy is that one,
// by which path to start it, placing the program file, and the uninstall command. Any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::install {

// LOCALAPPDATA\Programs\ZEPA ("." in place of LOCALAPPDATA when it is unset); not created.
std::string install_dir();

// A program file at this path runs from a packaged app installation (a WindowsApps folder).
bool packaged(std::string_view program_path);
// The running program does; false when its path cannot be obtained.
bool packaged();

// Packaged, or the running program's canonical path lies inside the canonical install folder.
bool installed();

// The path to start the program by: the per-user app alias of a packaged copy (when
// LOCALAPPDATA is set), else the running program's path, else "zepa.exe".
std::string launcher();

// Installs the running program for the user: copies it, writes the Start-menu shortcut (and the
// desktop one when asked) and the uninstall entry; the installed program's path. Fails only when
// the program cannot be found, the folder made or the program copied ("cannot copy ZEPA: ..."),
// or the Start-menu shortcut written. Blocks (stops other copies, runs reg): not on a UI thread.
Result<std::string> install_with(bool desktop_shortcut);
Result<std::string> install();

// Writes the desktop shortcut that starts one game on another PC ("launch DEVICE ID"), replacing
// one of the same name; its path. Fails with "no desktop folder" or the shell link's message.
Result<std::string> game_shortcut(std::string_view game_name, std::string_view device, std::string_view game_id);

// Writes the app shortcut at `link` to `target` (working folder the target's, description
// "ZEPA"). Natively the shortcut is a small text file of its properties (install/shortcut.hpp).
Status shortcut(std::string_view target, std::string_view link);

// Copies `running` to "zepa.exe" in `folder`, keeping an earlier one as "zepa.old.exe"; returns
// the installed path. When `running` is that "zepa.exe" itself nothing is renamed or copied;
// when the copy fails after the rename, the earlier program is put back.
Result<std::string> place_program(std::string_view running, std::string_view folder);

// Ends every other running copy of the program under the install folder, then waits 300 ms.
void stop_installed();

// Deletes "ZEPA.lnk" and every game shortcut ("...(ZEPA).lnk") in the folder; failures ignored.
void remove_shortcuts(std::string_view folder);

// What a game shortcut starts: the launcher of an installed copy, else the installed
// "zepa.exe" when there is one, else the running program.
Result<std::string> game_start_path();

// Runs the system's "reg" with the arguments and waits for it; its outcome is ignored.
void reg(std::span<const std::string> arguments);

// The uninstall entry's ten values for the installed `program` in `folder`, one `reg add` each.
void write_uninstall_entry(std::string_view program, std::string_view folder);

// Writes the script that removes the install folder, named by its absolute path, as
// "zepa-uninstall-PID.cmd" in the temporary folder, in the OEM code page where the path has
// no plain short form; its path.
Result<std::string> write_removal_script();

// The per-user uninstall that the system's list of installed programs starts; always ends
// with success once built.
Status uninstall();

}  // namespace zepa::install
