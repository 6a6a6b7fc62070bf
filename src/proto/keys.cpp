#include "proto/keys.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/util.hpp"

namespace zepa::proto {

KeyMap load_keys(std::string_view file_name) {
  const std::string path = config_file(file_name);
  const auto bytes = os::read_file(path);
  // A stray byte costs only its own line: every other pairing stays.
  if (bytes) return parse_keys(*bytes);
  // Keys may still be in a file that exists but could not be read; the next save must not
  // write over them.
  if (!os::not_found(bytes.error()))
    (void)os::rename_file(path, fmt::format("{}.unreadable-{:016x}", path, random_u64()));
  return {};
}

void save_keys(std::string_view file_name, const KeyMap& keys) {
  (void)os::write_file_atomic(config_file(file_name), format_keys(keys));
}

KeyMap parse_keys(std::string_view file) {
  KeyMap out;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    const std::string_view line = text::trim(file.substr(0, end));
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const auto id = text::parse_u64(line.substr(0, blank));
    const auto key = from_hex(line.substr(blank + 1));
    if (id && key) out[*id] = *key;
  }
  return out;
}

std::string format_keys(const KeyMap& keys) {
  std::string out;
  for (const auto& [id, key] : keys) out += fmt::format("{} {}\n", id, to_hex(key));
  return out;
}

}  // namespace zepa::proto
