/*
 * Splits paths and search-path values as plain text, without asking the file system.
 */
#include "os/env.hpp"

namespace zepa::os {

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> split_folders(std::string_view value, char separator) {
  std::vector<std::string> folders;
  std::string folder;
  bool quoted = false;
  for (char c : value) {
    // Quotes are dropped and only switch the meaning of ';', so "C:\a;b";;D:\c gives C:\a;b and
    // D:\c. With ':' a quote is an ordinary character.
    if (c == '"' && separator == ';') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!folder.empty()) folders.push_back(folder);
      folder.clear();
    } else {
      folder.push_back(c);
    }
  }
  if (!folder.empty()) folders.push_back(folder);
  return folders;
}

}  // namespace zepa::os
