/*
 * Sends one packet through a fanout to real loopback sockets and opens what arrives at the other
 * end. Three links share one host socket but have separate peers, and the middle link is removed
 * before the send. The outer guests must each get the sealed packet, while the middle one must
 * time out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/stream/stream.hpp"
#include "proto/link.hpp"
#include "proto/socket.hpp"

namespace zepa::host::stream {
namespace {

TEST(Fanout, SendsToEveryLinkInTheListAndForgetsRemovedOnes) {
  const proto::Key key{};
  os::UdpSocket host = *proto::make_socket(0);
  std::vector<os::UdpSocket> guests;
  std::vector<std::shared_ptr<proto::Link>> links;
  for (int i = 0; i < 3; ++i) {
    guests.push_back(*proto::make_socket(0));
    ASSERT_TRUE(os::set_receive_timeout(guests.back(), std::chrono::milliseconds(2000)));
    // The sockets are made with port 0, so the real port has to be read back before a link can
    // address the guest.
    const auto peer = os::with_port(os::LOOPBACK, os::local_address(guests.back())->port);
    links.push_back(std::make_shared<proto::Link>(*os::duplicate(host), peer, key, proto::Role::Host));
  }
  Fanout fanout;
  fanout.send(proto::PacketKind::Audio, std::vector<std::uint8_t>{9});  // nobody yet: nothing happens
  for (const auto& link : links) fanout.add(link);
  fanout.remove(links[1]);
  // Removing a link that is already gone must leave the other two in place.
  fanout.remove(links[1]);
  EXPECT_EQ(fanout.size(), 2u);
  const std::vector<std::uint8_t> payload = {1, 2, 3};
  fanout.send(proto::PacketKind::Cursor, payload);
  for (const int i : {0, 2}) {
    SCOPED_TRACE(i);
    std::vector<std::uint8_t> buffer(100);
    const Result<os::Received> got = os::recv_from(guests[static_cast<std::size_t>(i)], buffer);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->outcome, os::Received::Outcome::Datagram);
    ASSERT_EQ(got->size, payload.size() + proto::SEALED_OVERHEAD);
    const auto opened = proto::open(key, proto::Role::Host, std::span(buffer.data(), got->size));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, proto::PacketKind::Cursor);
    // Both receivers expect 1, so links count separately, and the earlier send to an empty list
    // used up no number.
    EXPECT_EQ(opened->counter, 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(opened->payload.begin(), opened->payload.end()), payload);
  }
  // Silence is the expected result here, so a short timeout replaces the 2000 ms one.
  ASSERT_TRUE(os::set_receive_timeout(guests[1], std::chrono::milliseconds(100)));
  std::vector<std::uint8_t> buffer(100);
  const Result<os::Received> none = os::recv_from(guests[1], buffer);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, os::Received::Outcome::TimedOut);
  EXPECT_EQ(fanout.next_frame_id(), 1u);
  EXPECT_EQ(fanout.next_frame_id(), 2u);
}

}  // namespace
}  // namespace zepa::host::stream
