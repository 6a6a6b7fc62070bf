/*
 * Starts from 1920x1080 at 60 and lets each environment variable replace its own part.
 */
#include "client/screen.hpp"

#include "core/text.hpp"
#include "os/env.hpp"

namespace zepa::client {

Screen screen_metrics() {
  Screen screen{1920, 1080, 60};
  if (const auto size = os::get_env("ZEPA_SIM_SCREEN")) {
    const std::size_t x = size->find('x');
    if (x != std::string::npos) {
      // A half that is no number becomes 0, not the default; a text without an "x" keeps
      // 1920x1080.
      screen.width = text::parse_u32(std::string_view(*size).substr(0, x)).value_or(0);
      screen.height = text::parse_u32(std::string_view(*size).substr(x + 1)).value_or(0);
    }
  }
  if (const auto hz = os::get_env("ZEPA_SIM_HZ")) screen.rate = text::parse_u32(*hz).value_or(60);
  return screen;
}

}  // namespace zepa::client
