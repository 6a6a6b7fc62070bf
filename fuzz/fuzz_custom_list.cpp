// The custom list on arbitrary bytes: lines split without losing bytes, and every listed game
// has the id of its path, a trimmed name and a printable summary.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "games/sources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::games;
  const std::string text = zepa::text::utf8_lenient(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t kept = 0;
  for (std::string_view line : lines_of(text)) kept += line.size() + 1;
  if (kept > text.size() + 1) std::abort();
  const std::vector<Game> games = custom_games_from(text);
  for (const Game& game : games) {
    const auto& path = std::get<Launch::Exe>(game.way).path;
    if (game.id != custom_id(path) || game.id.size() != 16 || game.name.empty() ||
        zepa::text::trim(game.name) != game.name) {
      std::abort();
    }
  }
  (void)summary(games).dump();
  const std::string id = custom_id(text);
  if (!valid_id(id)) std::abort();
  return 0;
}
