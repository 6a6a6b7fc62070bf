// The process's arguments, environment and own path, as UTF-8 text on both builds
// (Windows gives them as UTF-16; invalid sequences become U+FFFD).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::os {

// Arguments after the program name. `argc`/`argv` are used natively; on Windows the UTF-16
// command line is parsed instead, so non-ASCII arguments survive.
std::vector<std::string> arguments(int argc, char** argv);

// nothing when the variable is not set; a set but empty variable gives "".
std::optional<std::string> get_env(std::string_view name);
// As get_env, but also nothing when the value is not valid Unicode (natively invalid UTF-8,
// on Windows an unpaired surrogate), where get_env would hand out replacement characters.
std::optional<std::string> get_env_text(std::string_view name);
// For tests and for children: sets (or with nothing, removes) a variable of this process.
void set_env(std::string_view name, std::optional<std::string_view> value);

// Full path of the running program file, or nothing when the system cannot give it.
std::optional<std::string> program_path();

// The user's temporary folder without a trailing separator: GetTempPathW on Windows, natively
// TMPDIR or "/tmp".
std::string temp_folder();

enum class KnownFolder { Programs, Desktop };

// The user's Start-menu Programs folder or desktop (SHGetKnownFolderPath, no flags); nothing on
// failure or when the path is not valid UTF-16. Natively ZEPA_SIM_PROGRAMS or ZEPA_SIM_DESKTOP,
// nothing when unset.
std::optional<std::string> known_folder(KnownFolder folder);

// The folders of a search-path value, split by `separator`; empty entries are skipped. With
// ';' (Windows) a double-quoted stretch is one entry's text, separators inside it included.
std::vector<std::string> split_folders(std::string_view value, char separator);
// PATH split by this platform's rules (';' on Windows, ':' natively); empty when unset.
std::vector<std::string> path_folders();

// The file name part of a path (after the last '/' or '\\').
std::string_view file_name(std::string_view path);

}  // namespace zepa::os
