/*
 * Checks how a Channel ends from either side: close refuses new items but leaves queued ones to be
 * received, while drop_receiver discards them and does not count as closed.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zepa::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ReceiverDrainsWhatWasQueuedBeforeClose) {
  Channel<int> channel;
  const int later[] = {2, 3};
  ASSERT_TRUE(channel.send(1));
  ASSERT_TRUE(channel.send_all(later));
  channel.close();
  EXPECT_FALSE(channel.send(4));
  EXPECT_EQ(channel.receive(), 1);
  EXPECT_EQ(channel.receive_for(0ms), 2);
  EXPECT_EQ(channel.try_receive(), 3);
  EXPECT_EQ(channel.receive(), std::nullopt);
  EXPECT_TRUE(channel.closed());
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
  Channel<int> channel;
  ASSERT_TRUE(channel.send(1));
  channel.drop_receiver();
  EXPECT_FALSE(channel.send(2));
  EXPECT_EQ(channel.try_receive(), std::nullopt);
  EXPECT_FALSE(channel.closed());
}

// Both a time-out and an end give nullopt, so a caller must ask closed() to tell them apart. The
// closing thread may run before or during the wait; either way it succeeds.
TEST(Channel, TimedReceiveTellsATimeOutFromAnEnd) {
  Channel<int> channel;
  EXPECT_EQ(channel.receive_for(1ms), std::nullopt);
  EXPECT_FALSE(channel.closed());
  EXPECT_FALSE(channel.wait_closed(1ms));
  std::thread closer([&] { channel.close(); });
  EXPECT_TRUE(channel.wait_closed(10s));
  EXPECT_EQ(channel.receive_for(10s), std::nullopt);
  closer.join();
}

}  // namespace
}  // namespace zepa::core
