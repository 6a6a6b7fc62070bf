/*
 * Turns key-value text into JSON in two steps: vdf_tokens cuts it into a flat list of strings and
 * braces, then vdf_block reads that list recursively. All levels share one position that only
 * moves forward. Broken input keeps what was read before the break instead of raising an error.
 */
#include "games/vdf.hpp"

#include "core/text.hpp"

namespace zepa::games {

std::vector<std::string> vdf_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::string token;
      // Ends on the closing quote, which the outer loop then steps over. A string left open runs
      // to the end of the text and still counts as a token.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
          token.push_back(text[i]);
        } else if (++i < text.size()) {
          // Only the escaped lead byte matters: the bytes of the rest of a character are plain.
          token.push_back(text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i]);
        }
      }
      tokens.push_back(std::move(token));
    } else if (c == '{' || c == '}') {
      tokens.emplace_back(1, c);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // Without the clamp, a comment on the last line would set i to npos, and the loop's ++i
      // would wrap it to 0 and read the text again without end.
      i = std::min(text.find('\n', i), text.size());
    }
  }
  return tokens;
}

nlohmann::json vdf_block(const std::vector<std::string>& tokens, std::size_t& position, int depth) {
  nlohmann::json block = nlohmann::json::object();
  while (position < tokens.size()) {
    const std::string& token = tokens[position++];
    if (token == "}") break;
    if (position >= tokens.size()) break;  // a key without a value
    const std::string key = text::lower(token);
    if (tokens[position] != "{") {
      block[key] = tokens[position++];
      continue;
    }
    ++position;
    if (depth >= VDF_MAX_DEPTH) {
      // Moving to the end also stops the loops of all enclosing blocks.
      position = tokens.size();
      break;
    }
    block[key] = vdf_block(tokens, position, depth + 1);
  }
  return block;
}

nlohmann::json vdf(std::string_view text) {
  const std::vector<std::string> tokens = vdf_tokens(text::utf8_lenient(text));
  std::size_t position = 0;
  return vdf_block(tokens, position, 0);
}

}  // namespace zepa::games
