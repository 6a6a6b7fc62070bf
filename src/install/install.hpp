// Per-user installation.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace zepa::install {

// The per-user uninstall that the system's list of installed programs starts; always ends
// with success once built.
Status uninstall();

// A program file at this path runs from a packaged app installation (a WindowsApps folder).
bool packaged(std::string_view program_path);

}  // namespace zepa::install
