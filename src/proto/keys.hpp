// Remembered pairing keys: "paired.txt" on the host (by the player's device token) and
// "hosts.txt" on the player (by the host's id), one "id hex-key" line per entry.
// No locking: callers load, change one entry and save; the last save wins the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zepa::proto {

using KeyMap = std::map<std::uint64_t, std::array<std::uint8_t, 32>>;

// The file in the configuration folder, line by line; empty when it is missing. A file that
// exists but cannot be read is renamed to "{name}.unreadable-{16 hex digits}" beside it and
// loads empty, so that no later save replaces it.
KeyMap load_keys(std::string_view file_name);
// Replaces the file atomically with the map; a failure is ignored.
void save_keys(std::string_view file_name, const KeyMap& keys);

// The file's text: malformed lines are skipped, a later line for an id wins.
KeyMap parse_keys(std::string_view text);
// One "{id} {64 lowercase hex digits}\n" line per entry.
std::string format_keys(const KeyMap& keys);

}  // namespace zepa::proto
