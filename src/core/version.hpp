// The program's version, as "version" prints it and the update check compares it.
#pragma once

#include <string_view>

namespace zepa {

inline constexpr std::string_view VERSION = "0.7.4";

}  // namespace zepa
