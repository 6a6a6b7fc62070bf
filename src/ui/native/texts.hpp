// The window's texts: the Arabic and English dictionaries of the built-in page, read by the
// page's own loader rule, plus the texts only the window uses. Built once, on first use, and
// never changed; safe to read from any thread after that.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zepa::ui::native::texts {

// (arabic, key) to text.
using Dictionary = std::map<std::pair<bool, std::string>, std::string, std::less<>>;

// The two sections of a page: "ar: {" and "en: {" each after a line break, entries key:'text'
// with a backslash taking the next character literally; the English section ends at the first
// line break followed by "}". A page without both sections gives nothing of it.
Dictionary load_page(std::string_view page);

// The window's own rows, entered in both languages (replacing a page entry of the same key).
void add_native(Dictionary& dictionary);
std::size_t native_rows();

// The page's dictionaries and the window's rows, built from the built-in page on first call.
const Dictionary& T();

// The text in the language asked for, else the Arabic one, else the key itself.
std::string lookup(const Dictionary& dictionary, bool arabic, std::string_view key);

}  // namespace zepa::ui::native::texts
