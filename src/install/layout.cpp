/*
 * Works out the names, registry values and path tests of an installation as plain strings, leaving
 * the actual writing to its callers. uninstall_entry lists the values, and reg_add_arguments turns
 * each one into the arguments of a single command.
 */
#include "install/layout.hpp"

#include <utility>

#include "os/file.hpp"

namespace zepa::install {
namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// U+007F to U+009F: 7F alone, or C2 80 to C2 9F in UTF-8.
std::size_t control_length(std::string_view name, std::size_t at) {
  // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass the "<
  // 32" test; the cast prevents that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  if (byte(at) < 32 || byte(at) == 127) return 1;
  if (byte(at) == 0xC2 && at + 1 < name.size() && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
  return 0;
}

}  // namespace

std::string install_dir_under(const std::optional<std::string>& local_app_data) {
  return os::join_path(os::join_path(local_app_data.value_or("."), "Programs"), PRODUCT);
}

std::string game_shortcut_name(std::string_view game_name) {
  std::string blanked;
  for (std::size_t i = 0; i < game_name.size(); ++i) {
    const std::size_t control = control_length(game_name, i);
    if (control > 0 || std::string_view("\\/:*?\"<>|").find(game_name[i]) != std::string_view::npos) {
      blanked.push_back(' ');
      // The loop itself steps over one byte, so only the rest of a longer sequence is skipped
      // here: C2 85 becomes one blank, not two.
      i += control > 1 ? control - 1 : 0;
    } else {
      blanked.push_back(game_name[i]);
    }
  }
  // A blank is added only after a character that is not one, which drops leading white space and
  // leaves at most one blank at the end. " Half:  Life? " is blanked to " Half   Life  ",
  // collapses to "Half Life " and ends as "Half Life (ZEPA).lnk".
  std::string out;
  for (char c : blanked) {
    if (!white(c)) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out + " " + std::string(GAME_SHORTCUT_END);
}

std::string game_description(std::string_view game_name) {
  return std::string(game_name) + " \xE2\x80\x94 " + std::string(PRODUCT);
}

// EstimatedSize is in units of 1024 bytes, rounded down: 5000000 bytes are written as 4882, and an
// unknown size as 0.
std::vector<RegValue> uninstall_entry(std::string_view program, std::string_view folder,
                                      std::optional<std::uint64_t> size, std::string_view version) {
  // The quotes keep a path with spaces together as one program name.
  std::string uninstall_string = "\"";
  uninstall_string.append(program).append("\" uninstall");
  return {
      {"DisplayName", "REG_SZ", std::string(PRODUCT)},
      {"DisplayVersion", "REG_SZ", std::string(version)},
      {"Publisher", "REG_SZ", std::string(PRODUCT)},
      {"DisplayIcon", "REG_SZ", std::string(program)},
      {"InstallLocation", "REG_SZ", std::string(folder)},
      {"UninstallString", "REG_SZ", std::move(uninstall_string)},
      {"URLInfoAbout", "REG_SZ", std::string(WEB_SITE)},
      {"NoModify", "REG_DWORD", "1"},
      {"EstimatedSize", "REG_DWORD", std::to_string(size.value_or(0) / 1024)},
      {"NoRepair", "REG_DWORD", "1"},
  };
}

std::vector<std::string> reg_add_arguments(const RegValue& value) {
  // "/f" overwrites an existing value without asking; otherwise a reinstall would meet reg's
  // prompt.
  return {"add", std::string(UNINSTALL_KEY), "/v", value.name, "/t", value.type, "/d", value.data, "/f"};
}

bool inside_folder(std::string_view path, std::string_view folder) {
  while (!folder.empty() && separator(folder.back())) folder.remove_suffix(1);
  // The path needs room for the folder, a separator and at least one more character.
  if (folder.empty() || path.size() <= folder.size() + 1 || !path.starts_with(folder)) return false;
  std::string_view rest = path.substr(folder.size());
  // Rejects a sibling that merely starts the same: for the folder "C:\Apps\ZEPA", the path
  // "C:\Apps\ZEPA2\zepa.exe" fails at the "2".
  if (!separator(rest.front())) return false;
  while (!rest.empty() && separator(rest.front())) rest.remove_prefix(1);
  // The folder followed by nothing but separators is the folder itself, not something inside it.
  return !rest.empty();
}

}  // namespace zepa::install
