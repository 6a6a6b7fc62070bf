/*
 * Merges the saved settings into a record the command line has already filled. with_saved_settings
 * loads them on request, and apply_settings then copies them member by member, using two tables
 * that tie a setting's key to its member.
 */
#include "client/options.hpp"

#include <string_view>

#include "core/text.hpp"
#include "settings/settings.hpp"

namespace zepa::client {
namespace {

struct Switch {
  std::string_view key;
  bool Options::*field;
  bool when_on;  // the flag is set when the value is "1" (true) or when it is not (false)
};

// A row ending in false links a positive setting to a negative member: "gamepad" not being on sets
// no_gamepad, while "mic" being on sets mic.
constexpr Switch SWITCHES[] = {
    {"fullscreen", &Options::fullscreen, true},
    {"gamepad", &Options::no_gamepad, false},
    {"rumble", &Options::no_rumble, false},
    {"audio", &Options::no_audio, false},
    {"overlay", &Options::overlay, true},
    {"adaptive", &Options::fixed_bitrate, false},
    {"capture_keys", &Options::no_capture_keys, false},
    {"clipboard", &Options::no_clipboard, false},
    {"mic", &Options::mic, true},
    {"full_color", &Options::full_color, true},
    {"swap_ab", &Options::swap_ab, true},
    {"swap_xy", &Options::swap_xy, true},
};

struct Letter {
  std::string_view key;
  std::uint8_t Options::*field;
};

constexpr Letter LETTERS[] = {
    {"key_quit", &Options::key_quit},   {"key_full", &Options::key_full}, {"key_mouse", &Options::key_mouse},
    {"key_screen", &Options::key_screen}, {"key_lock", &Options::key_lock},
};

}  // namespace

void Options::apply_settings(const settings::Settings& settings) {
  // Width alone decides whether a size was given; both members then come from the saved text.
  // Without a lower-case x both stay as they are, and a half that does not parse becomes 0, which
  // later counts as not given.
  if (width == 0) {
    const std::string_view res = settings.get("res");
    const std::size_t x = res.find('x');
    if (x != std::string_view::npos) {
      width = text::parse_u32(res.substr(0, x)).value_or(0);
      height = text::parse_u32(res.substr(x + 1)).value_or(0);
    }
  }
  if (fps == 0) fps = settings.number("fps");
  if (bitrate == 0) bitrate = settings.number("bitrate");
  if (settings.get("codec") == "h264") h264_only = true;
  for (const Switch& s : SWITCHES) {
    if (settings.on(s.key) == s.when_on) this->*(s.field) = true;
  }
  if (fit.empty()) fit = settings.get("fit_pc");
  quit_combo = settings::quit_mask(settings.get("quit_combo")).value_or(0);
  quit_hold = settings.number("quit_hold");
  for (const Letter& l : LETTERS) {
    const std::string& value = settings.get(l.key);
    // Just the first character is kept, and front() needs a non-empty string, so an empty setting
    // stores 0.
    this->*(l.field) = value.empty() ? 0 : static_cast<std::uint8_t>(value.front());
  }
}

Options with_saved_settings(Options options) {
  if (options.use_settings) options.apply_settings(settings::Settings::load());
  return options;
}

}  // namespace zepa::client
