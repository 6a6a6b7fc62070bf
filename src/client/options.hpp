// The player's options record and the parser of the arguments after "play" / "client".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"

namespace zepa::settings {
class Settings;
}

namespace zepa::client {

// Zero and false mean "not given": the player turns them into its own defaults.
struct Options {
  std::optional<std::string> target;       // the one bare argument; none: search the network
  std::optional<std::string> invite_code;  // filled by the player while resolving the target
  std::string fit;                         // empty: the host decides
  std::optional<std::array<std::uint8_t, 32>> preset_key;  // from a cloud connect link
  std::uint32_t pin = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t fps = 0;
  std::uint32_t bitrate = 0;     // Mbit/s
  std::uint32_t exit_after = 0;  // seconds
  std::uint32_t quit_hold = 0;   // milliseconds
  std::uint16_t quit_combo = 0;  // XInput button mask
  bool fullscreen = false;
  bool no_gamepad = false;
  bool view_only = false;
  bool no_prompt = false;
  bool h264_only = false;
  bool swap_ab = false, swap_xy = false;
  bool no_rumble = false;
  bool no_audio = false;
  bool overlay = false;
  bool fixed_bitrate = false;
  bool no_capture_keys = false;
  bool no_clipboard = false;
  bool mic = false;
  bool full_color = false;
  bool trusted = false;
  bool use_settings = false;  // "--use-settings": the caller applies the saved settings
  // Hot-key letters (quit, fullscreen, mouse, screen, lock); 0: the player's Q, F, M, S, Z.
  std::uint8_t key_quit = 0, key_full = 0, key_mouse = 0, key_screen = 0, key_lock = 0;

  // The command line wins: numbers fill only what is still 0, switches are or-ed in (never
  // cleared); quit combination, quit hold and hot-key letters always come from the settings.
  void apply_settings(const settings::Settings& settings);

  bool operator==(const Options&) const = default;
};

// Options are matched exactly; the first failure ends parsing. Pure: "--use-settings" only
// sets `use_settings`, so a parser run reads and creates no file.
Result<Options> parse_play(std::span<const std::string> arguments);

// The record the player runs with: with `use_settings`, the saved settings applied on top of
// the command line (they are loaded here, from the configuration folder).
Options with_saved_settings(Options options);

}  // namespace zepa::client
