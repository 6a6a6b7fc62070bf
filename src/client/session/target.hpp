// Where the player's session datagrams go: a target text made into an address. Discovery and
// the invite routes give their addresses elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zepa::client {

struct HostAndPort {
  std::string host;
  std::uint16_t port = 0;
};

// A text with a ":" names its port ("name:port", or "[v6]:port"); one without gets
// `default_port`. Nothing when the port is no unsigned 16-bit number or the host is empty.
std::optional<HostAndPort> split_target(std::string_view text, std::uint16_t default_port);

}  // namespace zepa::client
