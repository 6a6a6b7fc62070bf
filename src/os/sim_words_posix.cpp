/*
 * Splits the text at white space and collects the words that parse as key=number into a map.
 */
#include "os/sim_words.hpp"

#include <sstream>

#include "core/text.hpp"

namespace zepa::os {

std::map<std::string, std::uint64_t, std::less<>> sim_words(std::string_view words) {
  std::map<std::string, std::uint64_t, std::less<>> out;
  std::istringstream in{std::string(words)};
  std::string word;
  while (in >> word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    // A key given twice keeps its last number: "a=1 a=2" gives 2.
    if (const auto value = text::parse_u64(std::string_view(word).substr(eq + 1))) out[word.substr(0, eq)] = *value;
  }
  return out;
}

}  // namespace zepa::os
