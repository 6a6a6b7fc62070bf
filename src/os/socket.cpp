/*
 * Holds the parts of the socket types that need no system call: the text form of an address, its
 * strict parser, and move assignment of a handle. Parsing works from the right, port first, and
 * gives nothing at the first part that does not fit.
 */
#include "os/socket.hpp"

#include "core/text.hpp"

namespace zepa::os {

std::string Ipv4::address_text() const {
  std::string out;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) out += '.';
    // to_string takes the byte as an int, so 127 is written as digits and not as a character.
    out += std::to_string(address[i]);
  }
  return out;
}

std::string Ipv4::text() const { return address_text() + ':' + std::to_string(port); }

namespace {

// One decimal part without sign; parse_u16 also accepts a leading "+", which we do not.
std::optional<std::uint16_t> decimal(std::string_view part, std::uint16_t max) {
  if (part.empty() || part.size() > 5 || part.front() == '+') return std::nullopt;
  const auto value = text::parse_u16(part);
  if (!value || *value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Ipv4> Ipv4::parse(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Ipv4 out;
  const auto port = decimal(text.substr(colon + 1), 65535);
  if (!port) return std::nullopt;
  out.port = *port;
  std::string_view rest = text.substr(0, colon);
  for (std::size_t i = 0; i < out.address.size(); ++i) {
    // The last part takes all that is left, so in "1.2.3.4.5:80" it is "4.5", which is not a
    // number and is refused.
    const std::size_t dot = i + 1 < out.address.size() ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto part = decimal(rest.substr(0, dot), 255);
    if (!part) return std::nullopt;
    out.address[i] = static_cast<std::uint8_t>(*part);
    rest = dot < rest.size() ? rest.substr(dot + 1) : std::string_view();
    if (i + 1 < out.address.size() && rest.empty()) return std::nullopt;
  }
  return out;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    // Takes over the old handle and closes it on leaving the block. The self-check above matters:
    // without it, moving an object to itself would close the handle it still holds.
    SocketHandle old(handle_);
    handle_ = other.release();
  }
  return *this;
}

}  // namespace zepa::os
