// Console questions of the player: the PIN and the choice between several hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zepa::client {

// Prints the question without a line feed and reads one line of standard input, trimmed of
// Unicode white space. Nothing when standard input has ended or cannot be read, so a caller can
// stop asking; the question's line is then ended with a line feed. Blocks; main thread only.
std::optional<std::string> prompt(std::string_view question);

// The host picked by an answer among `count` hosts (count >= 1), numbered from 1: an answer
// that is no number counts as 1, and the number is clamped to 1..count.
std::size_t pick_host(const std::optional<std::string>& answer, std::size_t count);

// A typed PIN: an unsigned 32-bit decimal number, anything else 0.
std::uint32_t read_pin(std::string_view answer);

}  // namespace zepa::client
