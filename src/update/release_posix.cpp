/*
 * Reads each override from the environment once, on first use, and keeps it in a function-local
 * static, so the returned views stay valid and later environment changes have no effect.
 */
#include "update/release.hpp"

#include <optional>
#include <string>

#include "os/env.hpp"

namespace zepa::update {

std::string_view release_key() {
  static const std::optional<std::string> set = os::get_env("ZEPA_SIM_RELEASE_KEY");
  return set ? std::string_view(*set) : RELEASE_KEY;
}

std::string_view release_label() {
  static const std::optional<std::string> set = os::get_env("ZEPA_SIM_RELEASE_LABEL");
  return set ? std::string_view(*set) : RELEASE_LABEL;
}

}  // namespace zepa::update
