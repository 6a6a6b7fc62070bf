// Epic manifests on arbitrary bytes: no crash at any nesting, and a listed game has an id and a
// name and survives the published summary.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "games/sources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::games;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto game = epic_game(bytes);
  if (!game) return 0;
  if (!game->id.starts_with("epic:") || game->id.size() == 5 || game->name.empty() || game->src != "epic") std::abort();
  const nlohmann::json list = summary(std::span(&*game, 1));
  if (list.size() != 1 || list[0]["id"] != game->id) std::abort();
  (void)list.dump();
  return 0;
}
