/*
 * Tests the encrypted channel over loopback TCP, with CloudSide playing the server. Peers holds
 * the keys and the listener and runs the client's connect on its own thread, because both sides
 * must take part in the handshake at once. A test starts the client, builds the CloudSide, and
 * then takes the channel from the future.
 */
#include "wire/channel.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/wire.hpp"
#include "os/tcp.hpp"
#include "support/cloud_side.hpp"

namespace zepa::wire {
namespace {

using std::chrono::milliseconds;
using test::CloudSide;

struct Peers {
  test::CloudKeys keys = test::CloudKeys::make();
  // address is read from listener, so listener has to be declared first.
  os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  os::Ipv4 address = *os::local_address(listener);

  std::future<Result<Channel>> start_client() {
    // The task uses this object from another thread, so the Peers must outlive the future. The
    // tests declare it first for that reason.
    return std::async(std::launch::async, [this]() -> Result<Channel> {
      auto stream = os::tcp_connect(address, milliseconds(2000));
      if (!stream) return fail(stream.error());
      (void)os::set_receive_timeout(*stream, milliseconds(8000));
      return connect(std::move(*stream), keys.public_key);
    });
  }
};

// Only the length field of a frame, so a test can announce a size that the bytes after it don't
// match.
std::string prefix(std::uint32_t size) {
  std::string out(4, '\0');
  put<std::uint32_t>({reinterpret_cast<std::uint8_t*>(out.data()), 4}, 0, size);
  return out;
}

// Two frames go each way, since the second opens only if both sides advanced their counters alike.
// The long text is 16 bytes short of MAX_FRAME_BODY and must still pass, also when the handshake
// answer comes in pieces.
TEST(CloudChannel, FramesBothWaysWithCountersFromZero) {
  for (const auto answer : {CloudSide::Answer::Whole, CloudSide::Answer::InPieces}) {
    Peers setup;
    auto client = setup.start_client();
    CloudSide server(setup.listener, setup.keys, answer);
    auto channel = client.get();
    ASSERT_TRUE(channel) << channel.error().message;
    ASSERT_TRUE(channel->sender.send("{\"op\":\"ping\"}"));
    ASSERT_TRUE(channel->sender.send("second"));
    EXPECT_EQ(server.receive_text(), "{\"op\":\"ping\"}");
    EXPECT_EQ(server.receive_text(), "second");
    server.send_text("one");
    server.send_text(std::string(MAX_FRAME_BODY - 16, 'x'));
    EXPECT_EQ(channel->receiver.recv().value_or("<error>"), "one");
    EXPECT_EQ(channel->receiver.recv().value_or("<error>").size(), MAX_FRAME_BODY - 16);
  }
}

TEST(CloudChannel, HandshakeEndingEarlyFailsToFill) {
  Peers setup;
  auto client = setup.start_client();
  {
    CloudSide server(setup.listener, setup.keys, CloudSide::Answer::Raw);
    std::string hello;
    ASSERT_TRUE(test::read_exact(server.stream, hello, HELLO_SIZE));
    EXPECT_EQ(hello.substr(0, 4), "ZEP1");
    // 31 bytes are too few for the client's read. The block then ends and drops the server side,
    // so the client sees the end of the stream rather than waiting for its timeout.
    test::write_all(server.stream, std::string(31, 'k'));
  }
  auto channel = client.get();
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().message, "failed to fill whole buffer");
}

// The good frame in front shows that the channel worked, so the error belongs to the bytes after
// it. The oversized case sends no body at all: the announced length alone must be enough to refuse
// it.
TEST(CloudChannel, BadFramesEndWithTheirTexts) {
  struct Case {
    const char* name;
    std::string bytes;  // after one good frame "a"
    const char* error;
  };
  std::vector<Case> cases = {
      {"empty body", prefix(0), "forged or corrupted frame"},
      {"too large", prefix(MAX_FRAME_BODY + 1), "frame too large"},
      {"forged", prefix(20) + std::string(20, 'f'), "forged or corrupted frame"},
      {"cut short", prefix(40) + "abc", "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peers setup;
    auto client = setup.start_client();
    CloudSide server(setup.listener, setup.keys);
    auto channel = client.get();
    ASSERT_TRUE(channel);
    server.send_text("a");
    server.send_raw(c.bytes);
    // This case announces 40 bytes and sends 3. Without the shutdown the receiver would wait for
    // the other 37.
    if (std::string(c.name) == "cut short") (void)os::shutdown_both(server.stream);
    EXPECT_EQ(channel->receiver.recv().value_or("<error>"), "a");
    auto bad = channel->receiver.recv();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, c.error);
  }
}

// The frame itself is genuine and only its text is bad. Its counter must still be used up, or the
// receiver would try "next" with the wrong one and report it as forged.
TEST(CloudChannel, TextThatIsNotUtf8UsesItsCounter) {
  Peers setup;
  auto client = setup.start_client();
  CloudSide server(setup.listener, setup.keys);
  auto channel = client.get();
  ASSERT_TRUE(channel);
  server.send_text("\xff\xfe");
  server.send_text("next");
  auto bad = channel->receiver.recv();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not text");
  EXPECT_EQ(channel->receiver.recv().value_or("<error>"), "next");
}

TEST(CloudChannel, DroppingTheSenderEndsABlockedReceive) {
  Peers setup;
  auto client = setup.start_client();
  CloudSide server(setup.listener, setup.keys);
  auto channel = client.get();
  ASSERT_TRUE(channel);
  auto reader = std::async(std::launch::async, [&] { return channel->receiver.recv(); });
  // Gives the reader time to block in recv before the sender goes away.
  std::this_thread::sleep_for(milliseconds(50));
  { Sender gone = std::move(channel->sender); }
  // Five seconds is less than the 8000 ms receive timeout set in start_client, so that timeout
  // alone can't make the test pass.
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
}

}  // namespace
}  // namespace zepa::wire
