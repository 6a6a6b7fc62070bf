// The four sources of the library and its order, each apart so tests can hand it its input.
// Shared by the files of this module and its tests only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "games/games.hpp"

namespace zepa::games {

// Epic manifests nest no deeper than this; deeper files are skipped unparsed.
constexpr int JSON_MAX_DEPTH = 256;

// Steam: the Steam folder from the registry, its libraries, their app manifests.
std::optional<std::string> steam_folder();
// The Steam folder first, then each "path" of libraryfolders.vdf (its text, when readable) that
// is not in the list yet, ignoring ASCII letter case.
std::vector<std::string> steam_libraries(std::string_view steam, const std::optional<std::string>& library_folders);
// One parsed app manifest of a library; nothing when it is incomplete, not installed, or a tool.
std::optional<Game> steam_game(const nlohmann::json& manifest, std::string_view library);
std::vector<Game> steam_games();

// Epic: one manifest's text; nothing when it is not an installed game.
std::optional<Game> epic_game(std::string_view manifest);
std::vector<Game> epic_games();

std::vector<Game> gog_games();

// The custom list's text; entries whose program is not an existing file are left out.
std::vector<Game> custom_games_from(std::string_view list);
// "exe:" and 12 hex digits of SHA-256 over the trimmed, lower-cased path.
std::string custom_id(std::string_view path);

// Sorts stably by lower-cased name, byte by byte, then drops games whose id equals the id of
// the game directly before them.
void order(std::vector<Game>& games);

// The file's lines, split at line feeds with a carriage return before one dropped.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace zepa::games
