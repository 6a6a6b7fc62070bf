// The user's settings: exactly 41 text keys, each with a built-in default, kept in
// "settings.txt" in the configuration folder as one "key=value" line per key.
// A Settings is a plain value: no lock, no shared instance. Load afresh where a current value
// is needed; writers load, set and save in one go (last writer wins on the whole file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zepa::settings {

constexpr std::size_t KEY_COUNT = 41;

// The maker's public web site: the one origin allowed to ask a running copy for its host id.
extern const std::string_view SITE_ORIGIN;

struct Key {
  std::string_view name;
  std::string_view default_value;
};

// The keys in file order with their defaults.
std::span<const Key, KEY_COUNT> keys();

class Settings {
 public:
  // Every key at its default.
  Settings();

  // The defaults overlaid with "settings.txt", then old defaults migrated (in memory). A file
  // that is missing, unreadable or not UTF-8 gives the defaults.
  static Settings load();
  // The same from the file's text: lines split at the first "=", both pieces trimmed, unknown
  // keys skipped, values not validated, a later line winning.
  static Settings parse(std::string_view text);

  // The 41 lines in file order, each ended by a line feed.
  std::string text() const;
  // Replaces "settings.txt" atomically; a failure is ignored.
  void save() const;

  // The value; empty for a key that is not in the store.
  const std::string& get(std::string_view key) const;
  // The value is exactly "1".
  bool on(std::string_view key) const;
  // The value as an unsigned 32-bit decimal number; 0 when absent, empty or not a number.
  std::uint32_t number(std::string_view key) const;
  // Stores the trimmed value when the key is known and the value is valid UTF-8 that passes
  // the key's rule; otherwise false and nothing changes. Nothing is saved.
  bool set(std::string_view key, std::string_view value);

  bool operator==(const Settings&) const = default;

 private:
  std::array<std::string, KEY_COUNT> values_;
};

// XInput button mask of a quit combination name (exact case), or nothing.
std::optional<std::uint16_t> quit_mask(std::string_view name);

}  // namespace zepa::settings
