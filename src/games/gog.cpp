/*
 * Lists GOG games from the registry, one per subkey, and starts each directly through its program,
 * not through the GOG client; a registry key that cannot be listed gives an empty list.
 */
#include "games/sources.hpp"
#include "os/file.hpp"

namespace zepa::games {
namespace {

// The GOG client keeps one subkey per installed game under its vendor key.
constexpr std::string_view GOG_GAMES = "SOFTWARE\\WOW6432Node\\GOG.com\\Games";

}  // namespace

std::vector<Game> gog_games() {
  std::vector<Game> games;
  using os::RegistryRoot;
  const auto subkeys = os::reg_subkeys(RegistryRoot::LocalMachine, GOG_GAMES);
  if (!subkeys) return games;
  for (const std::string& subkey : *subkeys) {
    const std::string key = std::string(GOG_GAMES) + "\\" + subkey;
    const auto name = reg_str(RegistryRoot::LocalMachine, key, "gameName");
    const auto exe = reg_str(RegistryRoot::LocalMachine, key, "exe");
    // A key can outlast its game, so an entry counts only with a name and a program path that
    // still exists.
    if (!name || !exe || os::file_kind(*exe) == os::FileKind::Missing) continue;
    const auto dir = reg_str(RegistryRoot::LocalMachine, key, "path");
    // The install folder is optional in the registry; without it the program's own folder is used.
    games.push_back(Game{"gog:" + subkey, *name, dir ? *dir : std::string(os::parent_folder(*exe)), Launch::Exe{*exe},
                         std::nullopt, "gog"});
  }
  return games;
}

}  // namespace zepa::games
