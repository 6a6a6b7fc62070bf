// Where the state files live and which UDP port the session protocol uses. Both are computed
// anew on every call (tests and children change the environment); any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zepa::proto {

constexpr std::uint16_t DEFAULT_PORT = 47810;

// ZEPA_HOME as given, else APPDATA (or ".") plus "ZEPA". The folder and its parents are
// created on every call; failures are ignored, so the path is always returned.
std::string config_dir();

// A file in config_dir().
std::string config_file(std::string_view name);

// ZEPA_PORT when it is a whole unsigned 16-bit decimal number (0 included), else 47810.
std::uint16_t port();

}  // namespace zepa::proto
