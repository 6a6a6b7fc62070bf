// Work handed to the host session loop by other threads: the owner's command lines from
// standard input, clipboard changes and the internet-link thread's result, all on one channel
// whose only consumer is the loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.hpp"
#include "link/hosted.hpp"

namespace zepa::host {

struct Command {
  struct Share {
    std::int64_t window = 0;
    std::string exe;  // may hold blanks; empty with window 0 is the whole screen
  };
  struct Accept { std::uint64_t token = 0; };
  struct Deny { std::uint64_t token = 0; };
  struct Kick { std::uint64_t token = 0; };
  struct Kbm {
    std::uint64_t token = 0;
    bool on = true;
  };
  struct Perm {
    std::uint64_t token = 0;
    char kind = 'k';  // 'k' keyboard, 'm' mouse, 'p' gamepad
    bool on = true;
  };
  struct ClipboardChanged {};
  struct Link { bool on = true; };
  // The brokered secret travels as it came; the loop derives the pairing key from it.
  struct Cloud {
    std::array<std::uint8_t, 16> room{};
    std::array<std::uint8_t, 32> secret{};
    bool own = false;
    std::string relay;
    std::string from;
  };
  // The internet-link thread's outcome.
  struct LinkResult {
    std::optional<link::Hosted> hosted;  // none on failure
    std::string error;
  };

  std::variant<Share, Accept, Deny, Kick, Kbm, Perm, ClipboardChanged, Link, Cloud, LinkResult> what;
};

// One owner's command line (already trimmed or not) to its command; nothing for a line the
// host ignores. Lines are valid UTF-8 (the reader decodes leniently).
std::optional<Command> parse_command(std::string_view line);

// The loop's queue: the loop is its only receiver, and drops its end when it stops.
using CommandChannel = core::Channel<Command>;

// The standard-input reader's body: reads lines until the end of input, sending each command.
// `next_line` gives one line without its line ending, or nothing at the end or on an error.
// A line that is not valid UTF-8 is decoded leniently rather than ending the reader.
void read_commands(CommandChannel& channel,
                   const std::function<std::optional<std::string>()>& next_line);

}  // namespace zepa::host
