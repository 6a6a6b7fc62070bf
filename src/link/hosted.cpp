/*
 * Makes an invite by trying routes in order, and owns what keeps it open. host first tries a relay
 * room derived from a fresh code, then a tunnel, with a second relay room beside it if the relay
 * grants one, and last that room alone. The route taken decides which fields of Hosted are set,
 * and invite() picks the form of the text from those fields.
 */
#include "link/hosted.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "link/bridge.hpp"
#include "os/random.hpp"
#include "proto/util.hpp"

namespace zepa::link {

Hosted& Hosted::operator=(Hosted&& other) noexcept {
  if (this != &other) {
    stop();
    child = std::move(other.child);
    // A moved-from optional still holds a value, so without the reset the other object's stop()
    // would kill and wait on an emptied process.
    other.child.reset();
    url = std::move(other.url);
    k = std::move(other.k);
    room = std::move(other.room);
    code = std::move(other.code);
  }
  return *this;
}

Hosted::~Hosted() { stop(); }

void Hosted::stop() {
  if (child) {
    (void)child->kill();
    (void)child->wait();
    child.reset();
  }
  room.reset();
}

std::string Hosted::invite() const {
  // A code needs no route beside it, since the guest derives the room from it and takes the relay
  // from the settings.
  if (code) return *code;
  const std::string room_hex = room ? proto::to_hex(room->id()) : std::string();
  if (!url.empty()) {
    std::string out = url + "/#k=" + k;
    // Both parts go in together, as parse_link drops the relay route of an https link when either
    // is absent.
    if (room) out += "&r=" + room_hex + "&s=" + room->relay();
    return out;
  }
  // No tunnel: the relay is the link's authority.
  return "zepa://" + (room ? room->relay() : std::string()) + "/#k=" + k + "&r=" + room_hex;
}

namespace {

Hosted relay_only(RelayRoom room) {
  Hosted hosted;
  hosted.k = new_secret();
  hosted.room = std::move(room);
  return hosted;
}

// Steps after the relay: the bridge, the tunnel program and the wait for its name.
Result<Tunnel> open_tunnel(const Say& say) {
  if (!serve_bridge()) return fail(fmt::format("port {} is in use", BRIDGE_PORT));
  const std::optional<std::string> path = cloudflared();
  if (!path) return fail("cloudflared is not installed (winget install Cloudflare.cloudflared)");
  Result<Tunnel> tunnel = start_tunnel(*path, say);
  if (!tunnel) return tunnel;
  std::string_view host = tunnel->url;
  while (host.starts_with("https://")) host.remove_prefix(8);
  wait_published(host, resolver());
  return tunnel;
}

}  // namespace

Result<Hosted> host(std::string_view relay_text, const Say& say) {
  const std::string relay(text::trim(relay_text));
  std::optional<RelayRoom> fallback;
  if (!relay.empty()) {
    RoomId bytes;
    os::random_fill(bytes);
    const std::string code = make_code(bytes);
    // make_code gives 26 characters of the code alphabet, which normalize_code accepts, so the
    // result is used unchecked.
    const std::string normalized = *normalize_code(code);
    Result<RelayRoom> room = relay_host_room(relay, code_room(normalized));
    if (room) {
      say(fmt::format("[link] invite code ready on {}\n", room->relay()));
      say(fmt::format("@link relay={}\n", room->relay()));
      Hosted hosted;
      // The guest's parse gives the normalized code as its k, so the host must keep that form and
      // not the one with dashes.
      hosted.k = normalized;
      hosted.room = std::move(room).value();
      hosted.code = code;
      return hosted;
    }
    say(fmt::format("[link] relay unavailable ({}): using a Cloudflare link instead\n", room.error().message));
    // A second room on the same relay rides along in the tunnel link as another route.
    RoomId id;
    // This id is random and not derived from a code, so the link has to carry it.
    os::random_fill(id);
    Result<RelayRoom> second = relay_host_room(relay, id);
    if (second) {
      say(fmt::format("[link] relay room open on {}\n", second->relay()));
      say(fmt::format("@link relay={}\n", second->relay()));
      fallback = std::move(second).value();
    } else {
      say(fmt::format("[link] relay unavailable: {}\n", second.error().message));
    }
  }
  Result<Tunnel> tunnel = open_tunnel(say);
  if (!tunnel) {
    if (fallback) return relay_only(std::move(*fallback));
    return fail(tunnel.error());
  }
  Hosted hosted;
  hosted.child = std::move(tunnel->child);
  hosted.url = std::move(tunnel->url);
  hosted.k = new_secret();
  hosted.room = std::move(fallback);
  return hosted;
}

}  // namespace zepa::link
