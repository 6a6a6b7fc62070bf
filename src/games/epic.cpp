/*
 * Builds the list of Epic games from the manifest files that the launcher keeps under the
 * ProgramData folder. Each file with the extension "item" is read and judged on its own, and one
 * that cannot be read, parsed or accepted is passed over without ending the scan. An accepted
 * manifest becomes a game started through a launcher URL, so no program path is needed. Nothing is
 * kept between calls.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "games/sources.hpp"
#include "os/env.hpp"
#include "os/file.hpp"

namespace zepa::games {
namespace {

// The launcher's own URL scheme.
constexpr std::string_view EPIC_SCHEME = "com.epicgames.launcher";

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  // A member of another type counts as absent, because get would throw on it.
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string manifest_folder() {
  std::string folder = os::get_env("ProgramData").value_or("C:\\ProgramData");
  for (const char* part : {"Epic", "EpicGamesLauncher", "Data", "Manifests"}) folder = os::join_path(folder, part);
  return folder;
}

}  // namespace

std::optional<Game> epic_game(std::string_view manifest) {
  // The parser copes with any depth, but copying or printing a deep value recurses per level.
  if (!text::json_depth_within(manifest, JSON_MAX_DEPTH)) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the object test below rejects
  // together with arrays and plain values.
  const nlohmann::json item = nlohmann::json::parse(manifest, nullptr, false);
  if (!item.is_object()) return std::nullopt;
  if (const auto categories = item.find("AppCategories"); categories != item.end() && categories->is_array()) {
    // Only a category array without "games" rules an item out; a manifest with no such array
    // passes.
    if (std::find(categories->begin(), categories->end(), "games") == categories->end()) return std::nullopt;
  }
  if (const auto incomplete = item.find("bIsIncompleteInstall");
      incomplete != item.end() && incomplete->is_boolean() && incomplete->get<bool>()) {
    return std::nullopt;
  }
  const std::string app = text_member(item, "AppName"), name = text_member(item, "DisplayName");
  if (app.empty() || name.empty()) return std::nullopt;
  // "%3A" is an encoded colon: the namespace "ns", item "it" and app "App" are joined as
  // "ns%3Ait%3AApp". A missing namespace or item id leaves its place empty.
  const std::string url = std::string(EPIC_SCHEME) + "://apps/" + text_member(item, "CatalogNamespace") + "%3A" +
                          text_member(item, "CatalogItemId") + "%3A" + app + "?action=launch&silent=true";
  return Game{"epic:" + app, name, text_member(item, "InstallLocation"), Launch::Url{url}, std::nullopt, "epic"};
}

std::vector<Game> epic_games() {
  std::vector<Game> games;
  const std::string folder = manifest_folder();
  auto entries = os::list_dir(folder);
  if (!entries) return games;
  // A directory listing has no promised order. Sorting makes the result repeatable, also for games
  // of equal name, whose order the later stable sort keeps.
  std::sort(entries->begin(), entries->end());
  for (const std::string& entry : *entries) {
    const std::size_t dot = entry.rfind('.');
    // The extension must be "item" in lower case, with at least one character before the dot.
    if (dot == std::string::npos || dot == 0 || entry.substr(dot + 1) != "item") continue;
    const auto manifest = os::read_file(os::join_path(folder, entry));
    if (!manifest) continue;
    if (auto game = epic_game(*manifest)) games.push_back(std::move(*game));
  }
  return games;
}

}  // namespace zepa::games
