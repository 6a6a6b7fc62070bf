// This build's version: what `version` prints, what the updater compares and what the
// uninstall entry and the setup window show.
#pragma once

#include <string_view>

namespace zepa {

inline constexpr std::string_view VERSION = "0.7.4";

}  // namespace zepa
