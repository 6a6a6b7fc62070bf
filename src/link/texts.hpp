// The texts remote reach prints or fails with, for the player and the host alike.
#pragma once

#include <string>
#include <string_view>

namespace zepa::link {

// Printed by a pump thread when its route ends.
inline constexpr std::string_view LINK_CLOSED = "@link closed";

std::string server_unknown(std::string_view server);
// Always names the default relay port, whatever port `relay` holds.
std::string relay_silent(std::string_view relay);
std::string relay_refused(std::string_view relay);
std::string link_unreachable(std::string_view error);
std::string link_retrying(std::string_view error);

}  // namespace zepa::link
