/*
 * Cuts a "host:port" text into a view of the caller's own buffer and a number, so the host must
 * not outlive that text.
 */
#include "os/tcp.hpp"

#include "core/text.hpp"

namespace zepa::os {

std::optional<HostPort> split_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(colon + 1);
  // Five digits are enough for 65535; a leading plus sign is refused before the number is parsed.
  if (digits.empty() || digits.size() > 5 || digits.front() == '+') return std::nullopt;
  const auto port = text::parse_u16(digits);
  if (!port) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::nullopt;
  return HostPort{host, *port};
}

}  // namespace zepa::os
