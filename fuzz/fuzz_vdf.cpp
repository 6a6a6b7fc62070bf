// Steam's key-value reader on arbitrary bytes: always an object of strings and objects, with
// lower-cased keys, no deeper than the cap, printable as JSON.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "games/sources.hpp"
#include "games/vdf.hpp"

namespace {

int depth(const nlohmann::json& value) {
  int deepest = 0;
  for (const auto& [key, member] : value.items()) {
    if (zepa::text::lower(key) != key) std::abort();
    if (member.is_object()) deepest = std::max(deepest, 1 + depth(member));
    else if (!member.is_string()) std::abort();
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::games;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nlohmann::json parsed = vdf(bytes);
  if (!parsed.is_object() || depth(parsed) > VDF_MAX_DEPTH) std::abort();
  (void)parsed.dump();
  (void)steam_game(parsed, "C:\\Steam");
  (void)steam_libraries("C:\\Steam", std::string(bytes));
  return 0;
}
