// The host's side of an open invite: a code, a tunnel address, a relay room, or several of
// them, and `host`, which makes one. Held by the host's command loop for as long as the invite
// is open; dropping it kills the tunnel program, waits until it has gone, and closes the room.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "link/quick_tunnel.hpp"
#include "link/relay.hpp"
#include "os/process.hpp"

namespace zepa::link {

struct Hosted {
  std::optional<os::Process> child;  // the tunnel program
  std::string url;                  // "https://" and the tunnel host; empty without a tunnel
  std::string k;                    // the normalized code, or the link secret
  std::optional<RelayRoom> room;
  std::optional<std::string> code;  // display form

  Hosted() = default;
  Hosted(Hosted&& other) noexcept { *this = std::move(other); }
  Hosted& operator=(Hosted&& other) noexcept;
  Hosted(const Hosted&) = delete;
  Hosted& operator=(const Hosted&) = delete;
  ~Hosted();

  // The text to show and share; `parse` reads every form back to the same route and secret.
  std::string invite() const;

 private:
  void stop();
};

// Makes the host reachable from outside: an invite code and its relay room; else a quick
// tunnel to the browser bridge with, when a relay is set, a second room beside it; else a
// relay-only link. `relay` is the setting relay_server as it stands (empty: no relay, and no
// built-in one either). Progress and "@link" lines go to `say`; the failure is the last step's
// message. Runs on the host's link thread and blocks for up to about 90 s.
Result<Hosted> host(std::string_view relay, const Say& say);

}  // namespace zepa::link
