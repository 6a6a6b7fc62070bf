#include "client/session/discover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "proto/packets.hpp"
#include "proto/socket.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

os::UdpSocket loopback_socket() { return std::move(*proto::make_socket(0)); }
std::uint16_t port_of(const os::UdpSocket& socket) { return os::local_address(socket)->port; }

std::vector<std::uint8_t> reply(std::uint64_t host_id, std::string_view name) {
  return proto::DiscoverReply{host_id, std::string(name)}.encode();
}

// Two hosts on loopback, probed on the first one's port (never by broadcast): the first
// answers the probe with the given datagrams, the second with its own reply.
TEST(Discover, ListsEachHostOnceInArrivalOrder) {
  os::UdpSocket first = loopback_socket(), second = loopback_socket();
  test::EnvGuard port("ZEPA_PORT", std::to_string(port_of(first)));
  std::thread hosts([&] {
    (void)os::set_receive_timeout(first, 2s);
    std::array<std::uint8_t, 64> buffer;
    const auto probe = os::recv_from(first, buffer);
    if (!probe || probe->outcome != os::Received::Outcome::Datagram) return;
    std::vector<std::uint8_t> short_reply = reply(9, "");
    short_reply.pop_back();
    std::vector<std::uint8_t> foreign = reply(8, "Other");
    foreign[1] = 'X';
    for (const auto& datagram : {short_reply, foreign, reply(1, "Den PC"), reply(1, "Den PC again"),
                                 reply(3, "\xff")}) {
      (void)os::send_to(first, datagram, probe->from);
    }
    (void)os::send_to(second, reply(1, "Same id elsewhere"), probe->from);
    (void)os::send_to(second, reply(2, ""), probe->from);
  });
  os::UdpSocket player = loopback_socket();
  const std::array<os::Ipv4, 1> destinations{os::LOOPBACK};
  const std::vector<FoundHost> found = discover_via(player, destinations);
  hosts.join();

  // The first source's host 3 is dropped by its address; the second source by id 1 once, then
  // it is a host of its own as id 2.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Den PC");
  EXPECT_EQ(found[0].host_id, 1u);
  EXPECT_EQ(found[0].address, os::with_port(os::LOOPBACK, port_of(first)));
  EXPECT_EQ(found[1].name, "");
  EXPECT_EQ(found[1].host_id, 2u);
  EXPECT_EQ(found[1].address, os::with_port(os::LOOPBACK, port_of(second)));
}

// A name that would print a status line of its own, and an escape sequence, reach the list
// as one harmless line.
TEST(Discover, NamesLoseTheirControlCharacters) {
  os::UdpSocket host = loopback_socket();
  test::EnvGuard port("ZEPA_PORT", std::to_string(port_of(host)));
  std::thread answer([&] {
    (void)os::set_receive_timeout(host, 2s);
    std::array<std::uint8_t, 64> buffer;
    const auto probe = os::recv_from(host, buffer);
    if (!probe || probe->outcome != os::Received::Outcome::Datagram) return;
    (void)os::send_to(host, reply(5, "PC\n@connected w=1\n\x1b[2J\r"), probe->from);
  });
  os::UdpSocket player = loopback_socket();
  const std::array<os::Ipv4, 1> destinations{os::LOOPBACK};
  const std::vector<FoundHost> found = discover_via(player, destinations);
  answer.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "PC@connected w=1[2J");
}

TEST(HostOnThisPc, LoopbackOwnAddressAndInvites) {
  const std::vector<os::Ipv4Bytes> own{{192, 168, 1, 5}};
  struct Case {
    os::Ipv4 target;
    bool invite;
    bool here;
  };
  const Case cases[] = {
      {{{127, 0, 0, 1}, 47810}, false, true},  {{{127, 9, 9, 9}, 1}, false, true},
      {{{192, 168, 1, 5}, 47810}, false, true}, {{{192, 168, 1, 6}, 47810}, false, false},
      {{{127, 0, 0, 1}, 5000}, true, false},    {{{192, 168, 1, 5}, 47810}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.text());
    EXPECT_EQ(host_on_this_pc(c.target, c.invite, own), c.here);
  }
  EXPECT_FALSE(host_on_this_pc({{192, 168, 1, 5}, 1}, false, {}));
  EXPECT_LE(local_ips().size(), 1u);
}

}  // namespace
}  // namespace zepa::client
