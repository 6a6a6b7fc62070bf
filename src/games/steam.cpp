/*
 * Lists the installed Steam games by reading the client's files on disk. The client's folder comes
 * from the registry, the library folders from libraryfolders.vdf below it, and the games from the
 * appmanifest files in each library's steamapps folder. Both kinds of file go through vdf(), which
 * lower-cases keys, so the lookups here must use lower-case names. What cannot be read or does not
 * fit is skipped, and without a Steam folder the list is empty.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "games/sources.hpp"
#include "games/vdf.hpp"
#include "os/file.hpp"

namespace zepa::games {
namespace {

using os::RegistryRoot;

// Tools and runtimes that Steam installs beside the games.
constexpr std::uint32_t TOOL_IDS[] = {228980,  250820,  323910,  961940,  1054830, 1070560, 1113280, 1245040,
                                      1391110, 1420170, 1493710, 1580130, 1628350, 1887720, 2180100, 2348590};
// Searched for inside the lower-cased game name, so entries must be lower case themselves. The
// leading blank in " sdk" makes it match only after a blank.
constexpr std::string_view TOOL_NAMES[] = {"proton", "steam linux runtime", "redistributable", "dedicated server",
                                           " sdk",   "steamvr",             "steamworks"};
constexpr std::uint32_t INSTALLED = 4;  // the "fully installed" bit of stateflags

// The pointer leads into `object` and is valid only while that JSON value lives unchanged. A
// missing key and a value that is not a string both give null.
const std::string* string_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::string steamapps(std::string_view library) { return os::join_path(library, "steamapps"); }

}  // namespace

std::optional<std::string> steam_folder() {
  auto folder = reg_str(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath");
  // The machine-wide entry is read only when the current user has none.
  if (!folder) folder = reg_str(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath");
  if (!folder) return std::nullopt;
  return os::native_separators(*folder);
}

std::vector<std::string> steam_libraries(std::string_view steam, const std::optional<std::string>& library_folders) {
  // Steam's own folder is put in first, so it is returned even when the list is absent or has
  // another shape.
  std::vector<std::string> libraries{std::string(steam)};
  if (!library_folders) return libraries;
  const nlohmann::json parsed = vdf(*library_folders);
  const auto list = parsed.find("libraryfolders");
  if (list == parsed.end() || !list->is_object()) return libraries;
  for (const auto& [key, entry] : list->items()) {
    const std::string* path = entry.is_object() ? string_member(entry, "path") : nullptr;
    if (path == nullptr) continue;
    const std::string lowered = text::ascii_lower(*path);
    // Windows paths ignore case, so "C:\Steam" and "c:\steam" are one library; adding both would
    // list its games twice. The path is stored with its case as written.
    if (std::none_of(libraries.begin(), libraries.end(),
                     [&](const std::string& known) { return text::ascii_lower(known) == lowered; })) {
      libraries.push_back(*path);
    }
  }
  return libraries;
}

std::optional<Game> steam_game(const nlohmann::json& manifest, std::string_view library) {
  const auto state = manifest.find("appstate");
  if (state == manifest.end() || !state->is_object()) return std::nullopt;
  const std::string* appid = string_member(*state, "appid");
  const std::string* name = string_member(*state, "name");
  const std::string* installdir = string_member(*state, "installdir");
  const std::string* stateflags = string_member(*state, "stateflags");
  if (!appid || !name || !installdir || !stateflags) return std::nullopt;
  const auto id = text::parse_u32(*appid);
  const auto flags = text::parse_u32(*stateflags);
  // Stateflags is a bit set: "6" is 4 + 2 and passes, while "2" lacks the bit and is dropped.
  if (!id || !flags || (*flags & INSTALLED) == 0) return std::nullopt;
  if (std::find(std::begin(TOOL_IDS), std::end(TOOL_IDS), *id) != std::end(TOOL_IDS)) return std::nullopt;
  const std::string lowered = text::lower(*name);
  for (std::string_view tool : TOOL_NAMES) {
    if (lowered.find(tool) != std::string::npos) return std::nullopt;
  }
  // Built from the parsed number, not the manifest's text, so the game's id, its launch URL and
  // the numeric field agree.
  const std::string number = std::to_string(*id);
  return Game{"steam:" + number,
              *name,
              os::join_path(os::join_path(steamapps(library), "common"), *installdir),
              Launch::Url{"steam://rungameid/" + number},
              *id,
              "steam"};
}

std::vector<Game> steam_games() {
  std::vector<Game> games;
  const auto steam = steam_folder();
  if (!steam) return games;
  auto folders = os::read_file(os::join_path(steamapps(*steam), "libraryfolders.vdf"));
  // An unreadable list is no failure: steam_libraries then gives just the main folder.
  const auto libraries = steam_libraries(*steam, folders ? std::optional(std::move(*folders)) : std::nullopt);
  for (const std::string& library : libraries) {
    auto entries = os::list_dir(steamapps(library));
    if (!entries) continue;
    // The system lists a folder in no fixed order; by name, equal game names keep one order.
    std::sort(entries->begin(), entries->end());
    for (const std::string& entry : *entries) {
      if (!entry.starts_with("appmanifest_") || !entry.ends_with(".acf")) continue;
      const auto manifest = os::read_file(os::join_path(steamapps(library), entry));
      if (!manifest) continue;
      if (auto game = steam_game(vdf(*manifest), library)) games.push_back(std::move(*game));
    }
  }
  return games;
}

}  // namespace zepa::games
