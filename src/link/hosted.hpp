// The host's side of an open invite: a code, a tunnel address, a relay room, or several of
// them. Held by the host's command loop for as long as the invite is open.
#pragma once

#include <optional>
#include <string>

#include "link/relay.hpp"

namespace zepa::link {

struct Hosted {
  std::string url;                  // "https://" and the tunnel host; empty without a tunnel
  std::string k;                    // the normalized code, or the link secret
  std::optional<RelayRoom> room;
  std::optional<std::string> code;  // display form

  // The text to show and share; `parse` reads every form back to the same route and secret.
  std::string invite() const;
};

}  // namespace zepa::link
