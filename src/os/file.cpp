#include "os/file.hpp"

#include <array>
#include <cstdint>

#include "core/text.hpp"
#include "os/file_internal.hpp"
#include "os/random.hpp"

namespace zepa::os {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!is_separator(out.back())) {
    const bool backslashes = folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
    out.push_back(backslashes ? '\\' : '/');
  }
  out.append(name);
  return out;
}

std::string_view parent_folder(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  std::size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  if (end == 0) return {};
  // Keep a root such as "/" or "C:\" whole.
  std::string_view parent = path.substr(0, end);
  while (parent.size() > 1 && is_separator(parent.back()) && parent[parent.size() - 2] != ':') {
    parent.remove_suffix(1);
  }
  return parent;
}

bool windows_fully_qualified(std::string_view path) {
  const auto separator = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
  if (separator(0)) return separator(1);
  return path.size() >= 3 && path[1] == ':' && separator(2);
}

std::string temporary_name(std::string_view path) {
  std::array<std::uint8_t, 8> nonce{};
  random_fill(nonce);
  return std::string(path) + ".tmp-" + text::to_hex(nonce);
}

}  // namespace zepa::os
