/*
 * Fills an Options record in one pass over the arguments, left to right. Each argument is tried as
 * a switch, then as an option that takes a value, and what remains is either the target or an
 * error. The two tables pair an option's text with a pointer to the member it sets, so a plain
 * switch or number needs just a new row. --res and --use-settings are handled apart from the
 * tables.
 */
#include "client/options.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/text.hpp"

namespace zepa::client {
namespace {

struct Flag {
  std::string_view option;
  bool Options::*field;
};

constexpr Flag FLAGS[] = {
    {"--fullscreen", &Options::fullscreen},
    {"--no-gamepad", &Options::no_gamepad},
    {"--view-only", &Options::view_only},
    {"--h264", &Options::h264_only},
    {"--overlay", &Options::overlay},
    {"--fixed-bitrate", &Options::fixed_bitrate},
    {"--no-capture-keys", &Options::no_capture_keys},
    {"--no-clipboard", &Options::no_clipboard},
    {"--mic", &Options::mic},
    {"--full-color", &Options::full_color},
    {"--no-prompt", &Options::no_prompt},
    {"--trusted", &Options::trusted},
};

struct Number {
  std::string_view option;
  std::uint32_t Options::*field;
};

constexpr Number NUMBERS[] = {
    {"--pin", &Options::pin},
    {"--fps", &Options::fps},
    {"--bitrate", &Options::bitrate},
    {"--exit-after", &Options::exit_after},
};

constexpr std::string_view RES = "--res";
constexpr std::string_view USE_SETTINGS = "--use-settings";

// Splits at the first x or X, so "1920x1080" gives 1920 and 1080. Both halves are parsed before
// either member is written, so a failure leaves `options` as it was.
bool parse_resolution(std::string_view value, Options& options) {
  const std::size_t split = value.find_first_of("xX");
  if (split == std::string_view::npos) return false;
  const auto width = text::parse_u32(value.substr(0, split));
  const auto height = text::parse_u32(value.substr(split + 1));
  if (!width || !height) return false;
  options.width = *width;
  options.height = *height;
  return true;
}

}  // namespace

Result<Options> parse_play(std::span<const std::string> arguments) {
  Options options;
  bool have_target = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];

    const Flag* flag = nullptr;
    for (const Flag& f : FLAGS) {
      if (argument == f.option) flag = &f;
    }
    if (flag != nullptr) {
      options.*(flag->field) = true;
      continue;
    }
    if (argument == USE_SETTINGS) {
      options.use_settings = true;
      continue;
    }

    const Number* number = nullptr;
    for (const Number& n : NUMBERS) {
      if (argument == n.option) number = &n;
    }
    if (number != nullptr || argument == RES) {
      if (i + 1 >= arguments.size()) return fail(fmt::format("{} needs a value", argument));
      // The next argument is consumed whatever it looks like: after "--fps", the text "--mic" is
      // taken as the value and does not turn the microphone on.
      const std::string& value = arguments[++i];
      if (number == nullptr) {
        if (!parse_resolution(value, options)) return fail("--res looks like 1920x1080");
        continue;
      }
      const auto parsed = text::parse_u32(value);
      if (!parsed) return fail(fmt::format("{} must be a number", argument));
      options.*(number->field) = *parsed;
      continue;
    }

    // front() is undefined on an empty string, hence the first test. An empty argument goes on and
    // can become the target.
    if (!argument.empty() && argument.front() == '-') {
      return fail(fmt::format("unknown option \"{}\"", argument));
    }
    if (have_target) return fail(fmt::format("unknown option \"{}\"", argument));
    options.target = argument;
    have_target = true;
  }
  return options;
}

}  // namespace zepa::client
