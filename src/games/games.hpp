// The game library: the installed games of Steam, the Epic Games launcher, GOG and the user's
// own list custom_games.txt, starting one, and the "games" command. Nothing is cached: every
// scan reads the disk and the registry again. No shared state; any thread may call anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "os/registry.hpp"

namespace zepa::games {

// How a game is started.
struct Launch {
  struct Url {
    std::string url;  // opened through the shell; the store's launcher does the rest
  };
  struct Exe {
    std::string path;  // started directly, in its own folder
  };
};
using LaunchWay = std::variant<Launch::Url, Launch::Exe>;

struct Game {
  std::string id;    // "steam:" appid, "epic:" AppName, "gog:" registry subkey, "exe:" 12 hex digits
  std::string name;  // as the store gives it
  std::string dir;   // install folder; may be empty
  LaunchWay way;
  std::optional<std::uint32_t> steam;  // the appid, for Steam games only
  std::string src;                     // "steam", "epic", "gog" or "exe"

  // Returns at once; never waits for the game.
  Status launch() const;
  // Whether the program at `path` lies inside `dir` (Windows paths; letter case ignored).
  bool owns(std::string_view path) const;
};

// Every source in order (Steam, Epic, GOG, custom), sorted by lower-cased name with equal
// neighbouring ids dropped. Never fails: a broken source or entry contributes nothing.
std::vector<Game> scan();
// The first game of a scan whose id equals `id` byte for byte.
std::optional<Game> find(std::string_view id);
// The published list: at most 400 {"id", "name" (at most 80 characters), "src", "steam"?}.
nlohmann::json summary(std::span<const Game> games);
// The shape check for ids from outside: "steam", "epic", "gog" or "exe", a colon, then fewer
// than 80 ASCII letters, digits, "-", "." or "_".
bool valid_id(std::string_view id);

// The store entries are read as os::reg_str reads them.
using os::reg_str;

// The games of custom_games.txt in the configuration folder whose programs exist.
std::vector<Game> custom_games();
// Adds or replaces the entry of the program at `path` (made absolute against the current
// folder) in custom_games.txt, named `name` or, when that is blank, after the file. Returns
// the name; fails with the path as typed and " is not a program".
Result<std::string> add_custom(std::string_view path, std::string_view name);

// The command line after "games": list, "launch ID" or "add PATH NAME...".
Status command(std::span<const std::string> rest);

}  // namespace zepa::games
