// Per-user installation.
#pragma once

#include "core/result.hpp"

namespace zepa::install {

// The per-user uninstall that the system's list of installed programs starts; always ends
// with success once built.
Status uninstall();

}  // namespace zepa::install
