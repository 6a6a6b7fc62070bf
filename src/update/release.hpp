// What the maker's releases are signed with. The private half of the key stays with the
// signing side (the cloud server that publishes).
#pragma once

#include <string_view>

#include "core/version.hpp"

namespace zepa::update {

using zepa::VERSION;

// Ed25519 public key, 64 lower-case hex digits; `publish` compares the server's key with this
// very text.
inline constexpr std::string_view RELEASE_KEY = "017ff34e047065e6714a476e7ba9d0abf250969f7d0a2e6e8438cf5b8183bca7";

// 14 ASCII bytes in front of every signed text; the signing side uses the same.
inline constexpr std::string_view RELEASE_LABEL = "ZEPA-release-1";

// The key and label in force. In the Windows build always the two above; natively
// ZEPA_SIM_RELEASE_KEY and ZEPA_SIM_RELEASE_LABEL replace them when set, so end-to-end tests
// can sign with keys of their own.
std::string_view release_key();
std::string_view release_label();

}  // namespace zepa::update
