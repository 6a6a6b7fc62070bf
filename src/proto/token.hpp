// This installation's device token: an unsigned 64-bit number kept as decimal text in
// "client_token.txt" in the configuration folder. Any thread may call it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zepa::client {

// The token in the file, read afresh on every call. A missing or malformed file gets a fresh
// odd token; of two processes minting at once the first writer wins and the other adopts its
// token. When the file cannot be read or written, the process keeps one token in memory, so
// the value never changes during the life of the process.
std::uint64_t client_token();

// The file's text trimmed, as an unsigned 64-bit decimal number (even and zero included).
std::optional<std::uint64_t> parse_token(std::string_view text);

}  // namespace zepa::client
