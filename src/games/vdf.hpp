// Steam's text key-value format (.vdf, .acf) as a JSON object of strings and nested objects:
// keys lower-cased, values as written, the last of two equal keys in one block kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zepa::games {

// Blocks nest at most this deep below the top level; a deeper one ends the whole parse (what
// was read before it stays), so hostile files cannot exhaust the stack.
constexpr int VDF_MAX_DEPTH = 256;

// Quoted strings (with \n, \t and \x escapes), braces as the texts "{" and "}" (quoted or
// not), "//" comments to the line's end; everything else is skipped. Invalid UTF-8 has been
// replaced before.
std::vector<std::string> vdf_tokens(std::string_view text);

// One block from `position` up to its "}" (consumed) or the end of the tokens.
nlohmann::json vdf_block(const std::vector<std::string>& tokens, std::size_t& position, int depth);

// The top-level block over all tokens of the text (invalid UTF-8 replaced first), so a stray
// "}" at the top level ends the parse.
nlohmann::json vdf(std::string_view text);

}  // namespace zepa::games
