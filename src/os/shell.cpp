/*
 * Quotes text for two different readers: a PowerShell single-quoted string, where quotes are
 * doubled, and a Windows command line, where backslashes escape them.
 */
#include "os/shell.hpp"

namespace zepa::os {
namespace {

// U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8.
bool curly_quote_at(std::string_view text, std::size_t at) {
  return text.substr(at, 2) == "\xE2\x80" && at + 2 < text.size() &&
         static_cast<unsigned char>(text[at + 2]) >= 0x98 && static_cast<unsigned char>(text[at + 2]) <= 0x9B;
}

}  // namespace

std::string powershell_quoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (curly_quote_at(text, i)) {
      // The quote is three bytes long and is copied whole, twice; the loop's own increment skips
      // the third byte.
      out.append(text.substr(i, 3)).append(text.substr(i, 3));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string quote_argument(std::string_view argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace zepa::os
