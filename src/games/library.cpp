/*
 * Joins the games of the separate stores into one sorted list and answers the questions asked of
 * it: finding a game by id, shortening the list for publication, starting a game, and telling
 * whether a program belongs to one. Each search runs a complete scan, so its answer reflects the
 * disk and registry at that moment and costs as much as a listing. Ids from outside can be checked
 * for their shape without any scan.
 */
#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "games/sources.hpp"
#include "os/shell.hpp"

namespace zepa::games {
namespace {

constexpr std::size_t SUMMARY_GAMES = 400;
constexpr std::size_t SUMMARY_NAME_CHARACTERS = 80;
constexpr std::size_t ID_LIMIT = 80;
constexpr std::string_view ID_PREFIXES[] = {"steam", "epic", "gog", "exe"};

// The first `count` characters of valid UTF-8.
std::string_view first_characters(std::string_view text, std::size_t count) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The count drops only at the first byte of a character. With a count of 2, "aéb" is cut at
    // "b", byte 3, which leaves "aé" whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count-- == 0) return text.substr(0, i);
  }
  return text;
}

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

void order(std::vector<Game>& games) {
  std::vector<std::string> keys;
  keys.reserve(games.size());
  // Lower-casing once per game avoids repeating it in each comparison of the sort.
  for (const Game& game : games) keys.push_back(text::lower(game.name));
  std::vector<std::size_t> indices(games.size());
  std::iota(indices.begin(), indices.end(), 0);
  // Sorting positions keeps names and games paired. Being stable, the sort leaves games of equal
  // name in the order of their sources.
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Game> sorted;
  sorted.reserve(games.size());
  for (std::size_t index : indices) {
    // Compares with the last game kept only: the ids A, A, B, A come out as A, B, A. Each position
    // occurs once, so a game that was moved away is not read again.
    if (sorted.empty() || sorted.back().id != games[index].id) sorted.push_back(std::move(games[index]));
  }
  games = std::move(sorted);
}

std::vector<Game> scan() {
  std::vector<Game> games;
  // This order decides which game comes first among equal names, and so which of two neighbours
  // with one id is kept.
  for (auto source : {steam_games, epic_games, gog_games, custom_games}) {
    std::vector<Game> found = source();
    std::move(found.begin(), found.end(), std::back_inserter(games));
  }
  order(games);
  return games;
}

std::optional<Game> find(std::string_view id) {
  for (Game& game : scan()) {
    // The scan's result is a temporary that lives until the loop ends, so the match can be moved
    // out instead of copied.
    if (game.id == id) return std::move(game);
  }
  return std::nullopt;
}

nlohmann::json summary(std::span<const Game> games) {
  nlohmann::json list = nlohmann::json::array();
  // Keeps the front of the list as given, so for a sorted list the last names are the ones left
  // out.
  for (const Game& game : games.first(std::min(games.size(), SUMMARY_GAMES))) {
    nlohmann::json entry = {{"id", game.id},
                            {"name", first_characters(game.name, SUMMARY_NAME_CHARACTERS)},
                            {"src", game.src}};
    if (game.steam) entry["steam"] = *game.steam;
    list.push_back(std::move(entry));
  }
  return list;
}

bool valid_id(std::string_view id) {
  const std::size_t colon = id.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view prefix = id.substr(0, colon), rest = id.substr(colon + 1);
  // A second colon is refused, as it is no id character. Nothing after the colon passes, so "gog:"
  // has a valid shape though no game need carry it.
  return std::find(std::begin(ID_PREFIXES), std::end(ID_PREFIXES), prefix) != std::end(ID_PREFIXES) &&
         rest.size() < ID_LIMIT && std::all_of(rest.begin(), rest.end(), id_character);
}

Status Game::launch() const {
  if (const auto* url = std::get_if<Launch::Url>(&way)) return os::shell_open(url->url);
  return os::start_program(std::get<Launch::Exe>(way).path);
}

bool Game::owns(std::string_view path) const {
  std::string_view folder = dir;
  while (folder.ends_with('\\')) folder.remove_suffix(1);
  // Without this, a game with no known folder would own each path that begins with a backslash.
  if (folder.empty()) return false;
  // The added backslash ends the match at a folder boundary: "C:\Games\Doom" owns
  // "C:\Games\Doom\x.exe" but not "C:\Games\Doom2\x.exe".
  return text::lower(path).starts_with(text::lower(folder) + "\\");
}

}  // namespace zepa::games
