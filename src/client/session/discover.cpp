/*
 * Finds hosts by sending one encoded probe to each destination and gathering replies until the
 * pass's time is up. Passes repeat only while none has brought a decodable reply, so a lost probe
 * gets another chance. The helpers at the end find this PC's own address and compare a target with
 * it.
 */
#include "client/session/discover.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/text.hpp"
#include "os/clock.hpp"
#include "proto/config.hpp"
#include "proto/packets.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

constexpr int PASSES = 4;
constexpr auto PASS_TIME = 400ms;
constexpr auto RECEIVE_WAIT = 150ms;
constexpr std::size_t REPLY_BUFFER = 512;
// As many characters as the host keeps of a player's name.
constexpr std::size_t NAME_CHARACTERS = 32;

}  // namespace

std::vector<FoundHost> discover(const os::UdpSocket& socket) {
  const std::array<os::Ipv4, 2> destinations{os::BROADCAST, os::LOOPBACK};
  return discover_via(socket, destinations);
}

std::vector<FoundHost> discover_via(const os::UdpSocket& socket, std::span<const os::Ipv4> destinations) {
  std::vector<FoundHost> found;
  (void)os::set_receive_timeout(socket, RECEIVE_WAIT);
  const auto probe = proto::encode_discover();
  std::array<std::uint8_t, REPLY_BUFFER> buffer;
  for (int pass = 0; pass < PASSES; ++pass) {
    for (const os::Ipv4& destination : destinations) {
      (void)os::send_to(socket, probe, os::with_port(destination, proto::port()));
    }
    bool replied = false;
    const auto deadline = os::MonotonicClock::now() + PASS_TIME;
    // The pass runs its full time even after a reply, so slower hosts are still listed. A receive
    // begun at 390 ms may last until about 540 ms.
    while (os::MonotonicClock::now() < deadline) {
      const auto received = os::recv_from(socket, buffer);
      if (!received || received->outcome != os::Received::Outcome::Datagram) continue;
      const auto reply = proto::DiscoverReply::decode(std::span(buffer).first(received->size));
      if (!reply) continue;
      // Set for known hosts too: any decodable reply ends the search after this pass.
      replied = true;
      // A host that answers both by broadcast and by loopback may show two addresses but has one
      // id; the address of its first reply stays.
      const bool known = std::any_of(found.begin(), found.end(), [&](const FoundHost& host) {
        return host.address == received->from || host.host_id == reply->host_id;
      });
      // The name reaches status lines and the console: nothing in it may start a line of its own.
      if (!known) found.push_back({text::clean_name(reply->name, NAME_CHARACTERS), received->from, reply->host_id});
    }
    if (replied) break;
  }
  return found;
}

std::vector<os::Ipv4Bytes> local_ips() {
  std::vector<os::Ipv4Bytes> addresses;
  if (const auto source = os::source_towards({192, 168, 255, 255}, 9)) addresses.push_back(*source);
  return addresses;
}

bool host_on_this_pc(const os::Ipv4& target, bool invite, std::span<const os::Ipv4Bytes> own_addresses) {
  // An invite's route ends at a local pump address, so the loopback test below would take a remote
  // host for this PC.
  if (invite) return false;
  // The whole 127 block is loopback, not just one address.
  if (target.address[0] == 127) return true;
  return std::find(own_addresses.begin(), own_addresses.end(), target.address) != own_addresses.end();
}

}  // namespace zepa::client
