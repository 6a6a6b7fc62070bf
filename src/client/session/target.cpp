/*
 * Splits a target text at its last colon into host and port.
 */
#include "client/session/target.hpp"

#include "core/text.hpp"

namespace zepa::client {

std::optional<HostAndPort> split_target(std::string_view text, std::uint16_t default_port) {
  // The last colon is the one before the port in "[v6]:5000", since the address itself contains
  // colons.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (text.empty()) return std::nullopt;
    return HostAndPort{std::string(text), default_port};
  }
  std::string_view host = text.substr(0, colon);
  const auto port = text::parse_u16(text.substr(colon + 1));
  if (!port) return std::nullopt;
  // Brackets go only as a pair; "[]:5000" leaves an empty host and is refused below.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::nullopt;
  return HostAndPort{std::string(host), *port};
}

}  // namespace zepa::client
