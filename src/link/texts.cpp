/*
 * Builds the sentences for link failures with fmt. Each call returns a new string with the
 * caller's name or error text put in unchanged, so line breaks must be removed before
 * link_unreachable or link_retrying gets the text.
 */
#include "link/texts.hpp"

#include <fmt/format.h>

#include "link/relay.hpp"

namespace zepa::link {

std::string server_unknown(std::string_view server) { return fmt::format("cannot find the server {}", server); }
std::string relay_silent(std::string_view relay) {
  return fmt::format("the relay server {} did not answer (is UDP {} open?)", relay, DEFAULT_RELAY_PORT);
}
std::string relay_refused(std::string_view relay) { return fmt::format("the relay server {} did not let us in", relay); }
std::string link_unreachable(std::string_view error) {
  return fmt::format("cannot reach the link ({}). It may have expired.", error);
}
std::string link_retrying(std::string_view error) { return fmt::format("[link] retrying: {}", error); }

}  // namespace zepa::link
