// The "zepa" URL scheme, so that a clicked invite link starts `zepa open` with it. Any thread;
// failures are ignored, since a missing scheme only costs the click.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepa::protocol {

// Points the scheme at the running program; nothing for a packaged copy (its manifest does
// it) or when the program's path is unknown. Named with "_" since `register` is a keyword.
void register_();

// One REG_SZ value under HKEY_CURRENT_USER, the key created when missing.
void set(std::string_view key, const std::optional<std::string>& name, std::string_view data);

}  // namespace zepa::protocol
