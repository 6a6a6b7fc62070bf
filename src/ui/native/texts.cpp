/*
 * Builds the two-language dictionary by picking key:'text' entries out of the built-in page's
 * source, then lets the window's own rows replace page entries of the same key. load_page finds
 * the two sections and scan reads each into one shared map; T keeps the finished result for the
 * life of the program.
 */
#include "ui/native/texts.hpp"

#include "ui/assets.hpp"

namespace zepa::ui::native::texts {
namespace {

bool key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void scan(std::string_view section, bool arabic, Dictionary& into) {
  std::size_t at = 0;
  while (at < section.size()) {
    std::size_t end = at;
    while (end < section.size() && key_character(section[end])) ++end;
    if (end == at) {
      ++at;
      continue;
    }
    // A word not followed by :' is skipped whole, so the tail of a longer word is never taken as a
    // key.
    if (end + 1 >= section.size() || section[end] != ':' || section[end + 1] != '\'') {
      at = end;
      continue;
    }
    std::string value;
    std::size_t i = end + 2;
    // For hint:'It\'s on' the backslash is dropped and the quote after it kept, giving It's on. A
    // value without a closing quote runs to the end of the section, and the outer loop then stops.
    for (; i < section.size() && section[i] != '\''; ++i) {
      if (section[i] == '\\' && i + 1 < section.size()) ++i;
      value.push_back(section[i]);
    }
    into.insert_or_assign({arabic, std::string(section.substr(at, end - at))}, std::move(value));
    at = i + 1;
  }
}

}  // namespace

Dictionary load_page(std::string_view page) {
  Dictionary dictionary;
  const std::size_t ar = page.find("\nar: {");
  const std::size_t en = page.find("\nen: {");
  if (ar == std::string_view::npos || en == std::string_view::npos || en < ar) return dictionary;
  // Six is the length of each marker, line break and brace included, so a section starts just
  // after its brace.
  const std::size_t ar_start = ar + 6, en_start = en + 6;
  const std::size_t en_end = page.find("\n}", en_start);
  scan(page.substr(ar_start, en - ar_start), true, dictionary);
  scan(page.substr(en_start, en_end == std::string_view::npos ? std::string_view::npos : en_end - en_start), false,
       dictionary);
  return dictionary;
}

const Dictionary& T() {
  static const Dictionary DICTIONARY = [] {
    Dictionary dictionary = load_page(assets::page());
    add_native(dictionary);
    return dictionary;
  }();
  return DICTIONARY;
}

std::string lookup(const Dictionary& dictionary, bool arabic, std::string_view key) {
  const std::string name(key);
  if (const auto found = dictionary.find(std::pair{arabic, name}); found != dictionary.end()) return found->second;
  if (const auto found = dictionary.find(std::pair{true, name}); found != dictionary.end()) return found->second;
  return name;
}

}  // namespace zepa::ui::native::texts
