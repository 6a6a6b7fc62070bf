// Where an installation lives and what it records: the install folder, shortcut names, the
// uninstall entry's values, and which copy of the program counts as installed. Pure functions
// of their arguments, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::install {

inline constexpr std::string_view PRODUCT = "ZEPA";
inline constexpr std::string_view PROGRAM = "zepa.exe";
inline constexpr std::string_view OLD_PROGRAM = "zepa.old.exe";
inline constexpr std::string_view APP_SHORTCUT = "ZEPA.lnk";
inline constexpr std::string_view GAME_SHORTCUT_END = "(ZEPA).lnk";
inline constexpr std::string_view UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA";
// What the uninstall removes besides its own entry: the start-at-login value and the URL scheme.
inline constexpr std::string_view RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view SCHEME_KEY = "HKCU\\Software\\Classes\\zepa";
// The scheme's key below HKEY_CURRENT_USER, as the registry calls take it.
inline constexpr std::string_view SCHEME_SUBKEY = SCHEME_KEY.substr(std::string_view("HKCU\\").size());
inline constexpr std::string_view WEB_SITE = "https://zepa.app";

// LOCALAPPDATA (or "." when unset), "Programs", "ZEPA".
std::string install_dir_under(const std::optional<std::string>& local_app_data);

// The desktop file name of a game's shortcut: characters that a file name cannot hold, control
// characters and 127 to 159 as blanks, white space collapsed and trimmed, " (ZEPA).lnk" after.
std::string game_shortcut_name(std::string_view game_name);

// The game shortcut's description: the name unchanged, " — " and "ZEPA".
std::string game_description(std::string_view game_name);

struct RegValue {
  std::string name, type, data;
};

// The ten values of the uninstall entry in the order they are written ("NoRepair" last).
// `size` is the installed program's size in bytes, nothing when it could not be read.
std::vector<RegValue> uninstall_entry(std::string_view program, std::string_view folder,
                                      std::optional<std::uint64_t> size, std::string_view version);

// The arguments of one `reg add` for a value of the uninstall entry.
std::vector<std::string> reg_add_arguments(const RegValue& value);

// `path` lies inside `folder`, compared by whole path components ("\" and "/" both separate);
// both are expected canonical, so letters compare exactly.
bool inside_folder(std::string_view path, std::string_view folder);

}  // namespace zepa::install
