/*
 * Holds the settings table and the code that reads, checks, migrates and writes the values. One
 * table gives each key its default and its rule, and a key's position there is also its position
 * in the value array and in the file. Text from disk goes through parse, which overlays defaults
 * without applying rules, and then through the migration of old defaults. Changes go through set,
 * which does apply the rule, and reach the disk when the caller calls save.
 */
#include "settings/settings.hpp"

#include "core/text.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"

namespace zepa::settings {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to its translation unit.
const std::string_view SITE_ORIGIN = "https://zepa.app";

namespace {

constexpr std::string_view FILE_NAME = "settings.txt";

// Product configuration: the maker's services, and the numeric addresses that earlier
// versions saved as defaults (migrated on load).
constexpr std::string_view RELAY_SERVER = "relay.zepa.app:47820";
constexpr std::string_view CLOUD_SERVER = "cloud.zepa.app:47821";
constexpr std::string_view CLOUD_KEY = "3f9c1e6a58b27d04c8e5a1f39b6d2e70a4c81f5e29d37b60e1a5c94f08d2b73e";
constexpr std::string_view OLD_RELAY_SERVER = "198.51.100.23:47820";
constexpr std::string_view OLD_CLOUD_SERVER = "198.51.100.24:47821";
constexpr std::string_view OLD_ACCENT = "cdf22b";
constexpr std::string_view ACCENT = "c9f02e";

// How set judges a trimmed value. The meaning of `choices`, `limit` and `forbidden` in a table row
// depends on the rule chosen here.
enum class Rule {
  Switch,
  Choice,     // one of `choices`, separated by "|" (an empty choice allowed)
  Hex,        // exactly `limit` hex digits
  HexOrEmpty,
  Text,       // at most `limit` characters, no control characters, none of `forbidden`
  Host,       // at most `limit` bytes of letters, digits, "-", "." and ":"
  KeyLetter,  // one of "A"-"Z", "0"-"9"
  QuitCombo,
  Size,       // empty, or W "x" H
  Rate,       // empty, or 1 to 300
};

// One table row. Switch is the default rule, so a row that names only a key and its default
// accepts "0" or "1".
struct KeyShape {
  Key key;
  Rule rule = Rule::Switch;
  std::string_view choices = {};
  std::size_t limit = 0;
  std::string_view forbidden = {};
};

// Row order is the file order and the index into Settings::values_. The row count has to match
// KEY_COUNT: too many rows do not compile, while too few leave trailing keys with empty names,
// which text() would write as bare "=" lines.
constexpr KeyShape SHAPES[KEY_COUNT] = {
    {{"accent", ACCENT}, Rule::Hex, {}, 6},
    {{"theme", "dark"}, Rule::Choice, "dark|light"},
    {{"lang", "ar"}, Rule::Choice, "ar|en"},
    {{"name", ""}, Rule::Text, {}, 24, "\"=\\"},
    {{"intro", "1"}},
    {{"gamepad", "1"}},
    {{"rumble", "1"}},
    {{"swap_ab", "0"}},
    {{"swap_xy", "0"}},
    {{"quit_combo", "start_back_lb_rb"}, Rule::QuitCombo},
    {{"quit_hold", "1000"}, Rule::Choice, "500|1000|2000"},
    {{"key_quit", "Q"}, Rule::KeyLetter},
    {{"key_full", "F"}, Rule::KeyLetter},
    {{"key_mouse", "M"}, Rule::KeyLetter},
    {{"key_screen", "S"}, Rule::KeyLetter},
    {{"key_lock", "Z"}, Rule::KeyLetter},
    {{"capture_keys", "1"}},
    {{"res", ""}, Rule::Size},
    {{"fps", ""}, Rule::Rate},
    {{"bitrate", ""}, Rule::Rate},
    {{"codec", "auto"}, Rule::Choice, "auto|hevc|h264"},
    {{"fullscreen", "1"}},
    {{"audio", "1"}},
    {{"overlay", "0"}},
    {{"adaptive", "1"}},
    {{"clipboard", "1"}},
    {{"mic", "0"}},
    {{"full_color", "0"}},
    {{"fit_pc", ""}, Rule::Choice, "|off|match|virtual"},
    {{"autostart_host", "0"}},
    {{"run_at_login", "0"}},
    {{"match_res", "0"}},
    {{"virtual_display", "0"}},
    {{"mic_device", "CABLE Input"}, Rule::Text, {}, 60, "\"\\"},
    {{"relay_server", RELAY_SERVER}, Rule::Host, {}, 100},
    {{"cloud_server", CLOUD_SERVER}, Rule::Host, {}, 100},
    {{"cloud_key", CLOUD_KEY}, Rule::HexOrEmpty, {}, 64},
    {{"friends_can_join", "1"}},
    {{"stay_online", "1"}},
    {{"share_exe", ""}, Rule::Text, {}, 100, "\"/:\\"},
    {{"share_title", ""}, Rule::Text, {}, 120},
};

// Copied out of SHAPES at compile time, so names and defaults have one source and keys() can hand
// out a span that stays valid for the whole run.
constexpr std::array<Key, KEY_COUNT> KEYS = [] {
  std::array<Key, KEY_COUNT> out{};
  for (std::size_t i = 0; i < KEY_COUNT; ++i) out[i] = SHAPES[i].key;
  return out;
}();

// A quit combination's name and its button mask. The list serves both the validation of
// "quit_combo" and the lookup of the mask.
struct Combo {
  std::string_view name;
  std::uint16_t mask;
};

// Each mask is the OR of XInput button bits: start 0x0010, back 0x0020, left stick 0x0040, right
// stick 0x0080, left shoulder 0x0100, right shoulder 0x0200. For example "start_back_lb_rb" is
// 0x0030 | 0x0300 = 0x0330.
constexpr Combo COMBOS[] = {
    {"l3_r3", 0x00C0},
    {"start_back", 0x0030},
    {"lb_rb_l3_r3", 0x03C0},
    {"start_back_lb_rb", 0x0330},
};

// A linear, case-sensitive search. The index found is valid for KEYS, SHAPES and Settings::values_
// alike.
std::optional<std::size_t> index_of(std::string_view key) {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    if (KEYS[i].name == key) return i;
  }
  return std::nullopt;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text as well, so callers check the length themselves.
bool all_hex(std::string_view value) {
  for (char c : value) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// Compares the value with each piece between bars. In "|off|match|virtual" the first piece is
// empty, which is how an empty value is accepted; "dark|light" has no empty piece and refuses one.
bool one_of(std::string_view value, std::string_view choices) {
  for (;;) {
    const std::size_t bar = choices.find('|');
    if (value == choices.substr(0, bar)) return true;
    // No further bar means the piece just compared was the last one.
    if (bar == std::string_view::npos) return false;
    choices.remove_prefix(bar + 1);
  }
}

// `value` is valid UTF-8: scalar values start at every byte that is not a continuation byte,
// and U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
bool plain_text(std::string_view value, std::size_t limit, std::string_view forbidden) {
  std::size_t characters = 0;
  for (char c : value) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  // The limit counts code points, not bytes: 24 two-byte letters take 48 bytes and still fit a
  // limit of 24.
  if (characters > limit) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F) return false;
    // The forbidden sets in the table are ASCII, so they cannot match a byte inside a multi-byte
    // character.
    if (forbidden.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// The limit is in bytes, which here equals characters because only ASCII gets through. An empty
// value passes.
bool host_text(std::string_view value, std::size_t limit) {
  if (value.size() > limit) return false;
  for (char c : value) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == ':';
    if (!fits) return false;
  }
  return true;
}

// Expects a value that is already trimmed and valid UTF-8, as set provides; the Text rule relies
// on the encoding.
bool passes(const KeyShape& shape, std::string_view value) {
  switch (shape.rule) {
    case Rule::Switch:
      return value == "0" || value == "1";
    case Rule::Choice:
      return one_of(value, shape.choices);
    case Rule::Hex:
      return value.size() == shape.limit && all_hex(value);
    case Rule::HexOrEmpty:
      return value.empty() || (value.size() == shape.limit && all_hex(value));
    case Rule::Text:
      return plain_text(value, shape.limit, shape.forbidden);
    case Rule::Host:
      return host_text(value, shape.limit);
    case Rule::KeyLetter:
      return value.size() == 1 && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= '0' && value[0] <= '9'));
    case Rule::QuitCombo:
      return quit_mask(value).has_value();
    // "1920x1080" splits at the first lowercase "x" and both sides must parse as numbers. A
    // missing "x" fails before substr is reached with npos.
    case Rule::Size: {
      if (value.empty()) return true;
      const std::size_t x = value.find('x');
      return x != std::string_view::npos && text::parse_u32(value.substr(0, x)) &&
             text::parse_u32(value.substr(x + 1));
    }
    case Rule::Rate: {
      if (value.empty()) return true;
      const auto rate = text::parse_u32(value);
      return rate && *rate >= 1 && *rate <= 300;
    }
  }
  return false;
}

// Replaces a value only when it equals the old default exactly, so an address or colour the user
// chose stays. Running it twice changes nothing, since no new value equals an old one.
void migrate(std::array<std::string, KEY_COUNT>& values) {
  struct Migration {
    std::string_view key, old_value, new_value;
  };
  constexpr Migration MIGRATIONS[] = {
      {"cloud_server", OLD_CLOUD_SERVER, CLOUD_SERVER},
      {"relay_server", OLD_RELAY_SERVER, RELAY_SERVER},
      {"accent", OLD_ACCENT, ACCENT},
  };
  for (const Migration& m : MIGRATIONS) {
    // The optional is dereferenced unchecked, so each key named in MIGRATIONS must exist in
    // SHAPES.
    std::string& value = values[*index_of(m.key)];
    if (value == m.old_value) value = m.new_value;
  }
}

}  // namespace

std::span<const Key, KEY_COUNT> keys() { return KEYS; }

Settings::Settings() {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) values_[i] = KEYS[i].default_value;
}

// Nothing is written back here; migrated values reach the file with the caller's next save.
Settings Settings::load() {
  const auto bytes = os::read_file(proto::config_file(FILE_NAME));
  if (!bytes || !text::valid_utf8(*bytes)) return Settings();
  return parse(*bytes);
}

Settings Settings::parse(std::string_view file) {
  Settings out;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    const std::string_view line = file.substr(0, end);
    // A last line without a line feed consumes the rest of the text, which ends the loop;
    // otherwise the line feed goes too.
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (const auto i = index_of(text::trim(line.substr(0, equals)))) {
      // Only the first "=" splits the line, so "share_title=a=b" stores "a=b". A value that set
      // would refuse is still taken here.
      out.values_[*i] = text::trim(line.substr(equals + 1));
    }
  }
  // Runs after the overlay, because the old defaults come from the file's lines.
  migrate(out.values_);
  return out;
}

std::string Settings::text() const {
  std::string out;
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    out.append(KEYS[i].name).append("=").append(values_[i]).append("\n");
  }
  return out;
}

void Settings::save() const { (void)os::write_file_atomic(proto::config_file(FILE_NAME), text()); }

// For a known key the reference points into this object, so it must not outlive it and a later set
// changes what it shows. An unknown key gets a static empty string, which keeps that reference
// valid.
const std::string& Settings::get(std::string_view key) const {
  static const std::string EMPTY;
  const auto i = index_of(key);
  return i ? values_[*i] : EMPTY;
}

bool Settings::on(std::string_view key) const { return get(key) == "1"; }

std::uint32_t Settings::number(std::string_view key) const { return text::parse_u32(get(key)).value_or(0); }

bool Settings::set(std::string_view key, std::string_view value) {
  const auto i = index_of(key);
  // Invalid UTF-8 would make the whole file unreadable at the next load.
  if (!i || !text::valid_utf8(value)) return false;
  const std::string_view trimmed = text::trim(value);
  // The rules also keep line feeds out of values, which would otherwise split one entry into two
  // lines in the file.
  if (!passes(SHAPES[*i], trimmed)) return false;
  values_[*i] = trimmed;
  return true;
}

std::optional<std::uint16_t> quit_mask(std::string_view name) {
  for (const Combo& combo : COMBOS) {
    if (combo.name == name) return combo.mask;
  }
  return std::nullopt;
}

}  // namespace zepa::settings
