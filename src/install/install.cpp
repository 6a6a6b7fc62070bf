/*
 * Puts the running program into a per-user folder and records it with shortcuts and an uninstall
 * entry. install_with keeps a fixed order: make the folder, stop other copies, place the program,
 * then write the shortcuts and registry values that name the placed file. Game shortcuts find
 * their target through game_start_path, so they can also be made from a copy that is not
 * installed. Steps whose result is cast to void are best effort and do not stop the work.
 */
#include "install/install.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "core/version.hpp"
#include "install/layout.hpp"
#include "install/quoting.hpp"
#include "install/shortcut.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/tool.hpp"

namespace zepa::install {

std::string install_dir() { return install_dir_under(os::get_env("LOCALAPPDATA")); }

bool installed() {
  if (packaged()) return true;
  const auto program = os::program_path();
  // Both sides are made canonical, so that different spellings of one folder still compare equal.
  // If either path cannot be had, the copy counts as not installed.
  const auto folder = os::canonical_path(install_dir());
  const auto canonical = program ? os::canonical_path(*program) : std::nullopt;
  return folder && canonical && inside_folder(*canonical, *folder);
}

std::string launcher() {
  const auto local = os::get_env("LOCALAPPDATA");
  // A packaged program's real folder carries its version and changes with an update; the alias
  // below LOCALAPPDATA stays the same, so shortcuts to it keep working.
  if (packaged() && local) {
    return os::join_path(os::join_path(os::join_path(*local, "Microsoft"), "WindowsApps"), PROGRAM);
  }
  return os::program_path().value_or(std::string(PROGRAM));
}

Result<std::string> place_program(std::string_view running, std::string_view folder) {
  const std::string target = os::join_path(folder, PROGRAM), old = os::join_path(folder, OLD_PROGRAM);
  const auto running_canonical = os::canonical_path(running);
  // Renaming the running program away and copying a file onto itself would leave no zepa.exe.
  if (running_canonical && running_canonical == os::canonical_path(target)) return target;
  bool renamed = false;
  // Windows lets a running program's file be renamed but not overwritten, so moving the earlier
  // one aside frees its name. If the rename fails, the copy is still tried, and `renamed` stays
  // false so that nothing is put back afterwards.
  if (os::file_kind(target) != os::FileKind::Missing) {
    (void)os::remove_file(old);
    renamed = os::rename_file(target, old).has_value();
  }
  if (auto copied = os::copy_file(running, target); !copied) {
    if (renamed) (void)os::rename_file(old, target);
    return fail("cannot copy ZEPA: " + copied.error().message, copied.error().code);
  }
  return target;
}

void stop_installed() {
  // The own process id goes along so that the command can spare this process, which may itself run
  // from the install folder.
  const std::vector<std::string> arguments = {"-NoProfile", "-NonInteractive", "-Command",
                                              stop_command(install_dir(), os::own_process_id())};
  (void)os::run_tool(os::Tool::PowerShell, arguments);
  // Give the ended copies time to let go of their program files.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void remove_shortcuts(std::string_view folder) {
  (void)os::remove_file(os::join_path(folder, APP_SHORTCUT));
  // A folder that cannot be listed counts as empty. The ending is compared with exact case.
  for (const std::string& name : os::list_dir(folder).value_or(std::vector<std::string>{})) {
    if (name.ends_with(GAME_SHORTCUT_END)) (void)os::remove_file(os::join_path(folder, name));
  }
}

Result<std::string> game_start_path() {
  if (installed()) return launcher();
  // A copy running from elsewhere prefers the installed program, so the shortcut does not depend
  // on the file that happened to be started.
  const std::string installed_program = os::join_path(install_dir(), PROGRAM);
  if (os::file_kind(installed_program) == os::FileKind::File) return installed_program;
  if (auto program = os::program_path()) return *program;
  return fail("cannot find the path of the running program");
}

void reg(std::span<const std::string> arguments) { (void)os::run_tool(os::Tool::Reg, arguments); }

void write_uninstall_entry(std::string_view program, std::string_view folder) {
  // The file is read only for its length; if that fails, the entry is still written, with an
  // estimated size of 0.
  const auto bytes = os::read_file(program);
  const auto size = bytes ? std::optional<std::uint64_t>(bytes->size()) : std::nullopt;
  for (const RegValue& value : uninstall_entry(program, folder, size, VERSION)) reg(reg_add_arguments(value));
}

Result<std::string> install_with(bool desktop_shortcut) {
  const auto running = os::program_path();
  if (!running) return fail("cannot find the path of the running program");
  const std::string folder = install_dir();
  if (auto made = os::create_dirs(folder); !made) return fail(made.error());
  // Comes before placing the program, because running copies keep their program files in use.
  stop_installed();
  auto program = place_program(*running, folder);
  if (!program) return program;
  // When the Programs folder is unknown the shortcut is skipped, whereas a failed write ends the
  // install with an error.
  if (const auto programs = os::known_folder(os::KnownFolder::Programs)) {
    if (auto written = shortcut(*program, os::join_path(*programs, APP_SHORTCUT)); !written) return fail(written.error());
  }
  // The desktop shortcut is an extra: neither a missing folder nor a failed write affects the
  // result.
  if (const auto desktop = os::known_folder(os::KnownFolder::Desktop); desktop && desktop_shortcut) {
    (void)shortcut(*program, os::join_path(*desktop, APP_SHORTCUT));
  }
  write_uninstall_entry(*program, folder);
  return program;
}

Result<std::string> install() { return install_with(true); }

Status shortcut(std::string_view target, std::string_view link) {
  ShellLink properties;
  properties.target = std::string(target);
  properties.folder = std::string(os::parent_folder(target));
  properties.description = std::string(PRODUCT);
  return save_link(properties, link);
}

Result<std::string> game_shortcut(std::string_view game_name, std::string_view device, std::string_view game_id) {
  auto start = game_start_path();
  if (!start) return start;
  const auto desktop = os::known_folder(os::KnownFolder::Desktop);
  if (!desktop) return fail("no desktop folder");
  // Names that differ only in replaced characters share one file: "A:B" and "A?B" both give "A B
  // (ZEPA).lnk".
  const std::string path = os::join_path(*desktop, game_shortcut_name(game_name));
  ShellLink properties;
  properties.target = *start;
  properties.arguments = launch_arguments(device, game_id);
  properties.icon = *start;
  properties.description = game_description(game_name);
  if (auto saved = save_link(properties, path); !saved) return fail(saved.error());
  return path;
}

Result<std::string> write_removal_script() {
  // LOCALAPPDATA may be unset, and the script runs in the temporary folder.
  const std::string folder = os::absolute_path(install_dir());
  // The process id keeps the scripts of two processes running at once apart.
  const std::string path =
      os::join_path(os::temp_folder(), "zepa-uninstall-" + std::to_string(os::own_process_id()) + ".cmd");
  const std::string script = removal_script(script_folder(folder, os::short_path(folder)));
  // The command interpreter reads a batch file in the OEM code page. When the text cannot be
  // converted, it is written unchanged.
  if (auto written = os::write_file_atomic(path, os::oem_text(script).value_or(script)); !written) {
    return fail(written.error());
  }
  return path;
}

}  // namespace zepa::install
