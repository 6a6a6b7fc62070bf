/*
 * Tests the WebSocket code from single frames up to a real connection. The frame tests encode and
 * decode byte vectors directly, and the handshake test works on header text. The socket tests feed
 * a client socket through an in-memory stream, which can split input, limit output or signal an
 * end. Frames put into that stream are therefore made as the server, and what the socket wrote is
 * decoded as the server would. The last two tests use TCP on the loopback address.
 */
#include "web/websocket.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/memory_stream.hpp"

namespace zepa::web {
namespace {

using Kind = WebSocket::Kind;
constexpr std::array<std::uint8_t, 4> MASK = {0x37, 0xfa, 0x21, 0x3d};

// The sender decides the masking: MASK is passed for both roles, but only client frames come out
// masked.
std::vector<std::uint8_t> frame(bool fin, Opcode opcode, std::size_t size, Role sender, std::uint8_t fill = 'x') {
  std::vector<std::uint8_t> out;
  encode_frame(out, fin, opcode, std::vector<std::uint8_t>(size, fill), sender, MASK);
  return out;
}

// The sizes sit at the edges of the three length forms: up to 125 the length fits the second byte,
// up to 65535 it takes two more bytes, and 65536 needs eight. 65536 is also the largest payload
// that is accepted.
TEST(WsFrame, RoundTripsEverySizeClassAndNeedsEveryByte) {
  for (const std::size_t size : {0u, 1u, 125u, 126u, 65535u, 65536u}) {
    for (const Role sender : {Role::Client, Role::Server}) {
      SCOPED_TRACE(testing::Message() << size << (sender == Role::Client ? " client" : " server"));
      const Role receiver = sender == Role::Client ? Role::Server : Role::Client;
      std::vector<std::uint8_t> bytes = frame(true, Opcode::Binary, size, sender);
      // Each cut is shorter than the frame, even for the two-byte empty server frame, where the
      // cuts are 0, 1, 1 and 1. A partial frame must ask for more bytes rather than count as
      // invalid.
      for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(decode_frame(part, receiver).outcome, Decoded::Outcome::NeedMore);
      }
      const Decoded decoded = decode_frame(bytes, receiver);
      ASSERT_EQ(decoded.outcome, Decoded::Outcome::Frame);
      EXPECT_EQ(decoded.frame.size, bytes.size());
      EXPECT_EQ(decoded.frame.payload.size(), size);
      EXPECT_TRUE(std::all_of(decoded.frame.payload.begin(), decoded.frame.payload.end(), [](auto b) { return b == 'x'; }));
    }
  }
  // The RFC's own example: a masked "Hello" from a client.
  std::vector<std::uint8_t> hello = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
  // 0x85 is the mask bit plus length 5. Each payload byte is XORed with the mask: 0x7f with 0x37
  // gives 0x48, 'H'. The mask starts over at the fifth byte, where 0x58 with 0x37 gives 'o'.
  const Decoded decoded = decode_frame(hello, Role::Server);
  ASSERT_EQ(decoded.outcome, Decoded::Outcome::Frame);
  EXPECT_EQ(std::string(decoded.frame.payload.begin(), decoded.frame.payload.end()), "Hello");
}

// Each case breaks one rule and is otherwise masked correctly for its receiver, so a refusal can't
// come from the masking check by accident.
TEST(WsFrame, RefusesWhatAPeerMustNotSend) {
  std::vector<std::uint8_t> too_big = frame(true, Opcode::Binary, 65537, Role::Server);
  // The header takes 10 bytes, so most of the payload is absent. The answer must still be Invalid
  // and not NeedMore, or a receiver would go on collecting a frame it can't accept.
  too_big.resize(20);  // the length alone decides
  std::vector<std::uint8_t> reserved = frame(true, Opcode::Binary, 3, Role::Client);
  // Sets one of the three reserved bits beside the final-fragment bit; without an agreed extension
  // they must be zero.
  reserved[0] |= 0x40;
  // 0x7e announces a two-byte length, but 5 would have fitted the second byte itself.
  std::vector<std::uint8_t> long_form = {0x82, 0x7e, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e'};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Role receiver;
  };
  const Case cases[] = {
      {"unmasked to a server", frame(true, Opcode::Binary, 3, Role::Server), Role::Server},
      {"masked to a client", frame(true, Opcode::Binary, 3, Role::Client), Role::Client},
      {"over 65536", too_big, Role::Client},
      {"reserved bit", reserved, Role::Server},
      {"unknown opcode", {0x83, 0x00}, Role::Client},
      {"long ping", frame(true, Opcode::Ping, 126, Role::Server), Role::Client},
      {"fragmented ping", frame(false, Opcode::Ping, 1, Role::Server), Role::Client},
      {"length not minimal", long_form, Role::Client},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_frame(c.bytes, c.receiver).outcome, Decoded::Outcome::Invalid);
  }
}

// The key and its accept value are the RFC's sample pair. The request writes UPGRADE and WebSocket
// in unusual case and puts Upgrade second in the Connection list, and the server has to accept
// both.
TEST(WsHandshake, AcceptKeyAndAnswerFollowTheRfc) {
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string request =
      "GET /zepa HTTP/1.1\r\nHost: x\r\nUPGRADE: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  const auto answer = server_answer(*parse_head(request));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  EXPECT_TRUE(check_server_answer(*parse_head(*answer), "dGhlIHNhbXBsZSBub25jZQ=="));
  // The same answer checked against another key must fail, which ties an answer to the request it
  // belongs to.
  EXPECT_FALSE(check_server_answer(*parse_head(*answer), "AAAAAAAAAAAAAAAAAAAAAA=="));
  // Each pair spoils one requirement: the method, the version, the protocol or the key. The head
  // still parses, so the refusal comes from server_answer.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"GET ", "POST "}, {"13", "8"}, {"UPGRADE: WebSocket", "Upgrade: h2c"}, {"dGhlIHNhbXBsZSBub25jZQ==", "x"}}) {
    SCOPED_TRACE(to);
    std::string changed = request;
    // Replaces the first match only; the first "13" in the request is the version.
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_FALSE(server_answer(*parse_head(changed)));
  }
}

struct Memory {
  // The socket takes ownership through the unique_ptr, while this plain pointer stays behind so
  // tests can set and inspect the stream. It must be declared before socket, which is built from
  // it, and is valid only while the socket lives.
  test::MemoryStream* stream = new test::MemoryStream;
  WebSocket socket{std::unique_ptr<os::ByteStream>(stream), Role::Client};

  void arrive(const std::vector<std::uint8_t>& bytes) { stream->input.insert(stream->input.end(), bytes.begin(), bytes.end()); }
};

// The ping arrives inside a fragmented message and is returned first, without losing the fragment
// already collected. The pieces of 3, 3 and 1 bytes then come out as one message with the kind of
// the first fragment.
TEST(WebSocket, JoinsFragmentsAnswersPingsAndStopsAtClose) {
  Memory peer;
  peer.stream->chunk = 7;  // frames arrive in pieces
  peer.arrive(frame(false, Opcode::Binary, 3, Role::Server, 'a'));
  peer.arrive(frame(true, Opcode::Ping, 2, Role::Server, 'p'));  // between the fragments
  peer.arrive(frame(false, Opcode::Continuation, 3, Role::Server, 'b'));
  peer.arrive(frame(true, Opcode::Continuation, 1, Role::Server, 'c'));
  peer.arrive(frame(true, Opcode::Close, 0, Role::Server));
  peer.arrive(frame(true, Opcode::Binary, 1, Role::Server));

  auto ping = peer.socket.read();
  ASSERT_TRUE(ping && *ping);
  EXPECT_EQ((*ping)->kind, Kind::Ping);
  // The pong was written by read itself, as the test sends nothing. It must be masked like other
  // client frames and repeat the ping's payload.
  const Decoded pong = decode_frame(peer.stream->output, Role::Server);
  ASSERT_EQ(pong.outcome, Decoded::Outcome::Frame);
  EXPECT_EQ(pong.frame.opcode, Opcode::Pong);
  EXPECT_EQ(std::string(pong.frame.payload.begin(), pong.frame.payload.end()), "pp");

  auto joined = peer.socket.read();
  ASSERT_TRUE(joined && *joined);
  EXPECT_EQ((*joined)->kind, Kind::Binary);
  EXPECT_EQ(std::string((*joined)->payload.begin(), (*joined)->payload.end()), "aaabbbc");
  auto close = peer.socket.read();
  ASSERT_TRUE(close && *close);
  EXPECT_EQ((*close)->kind, Kind::Close);
  EXPECT_TRUE(peer.socket.closed());
  // A binary frame still waits behind the Close. It must not be delivered: read succeeds, but
  // without a message.
  auto after = peer.socket.read();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

// The first three cases leave end unset, so their failure must come from the frames and not from
// the stream running out. In the first case the opening fragment is just within the limit, and one
// more byte takes the sum to 65537.
TEST(WebSocket, EndsOnFaultsAndOnAnEndWithoutClose) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> frames;
    bool end;
  };
  const Case cases[] = {
      {"fragments over 65536", {frame(false, Opcode::Binary, 65536, Role::Server), frame(true, Opcode::Continuation, 1, Role::Server)}, false},
      {"continuation first", {frame(true, Opcode::Continuation, 1, Role::Server)}, false},
      {"message inside a message", {frame(false, Opcode::Text, 1, Role::Server), frame(true, Opcode::Binary, 1, Role::Server)}, false},
      {"end without close", {frame(true, Opcode::Binary, 1, Role::Server)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory peer;
    for (const auto& bytes : c.frames) peer.arrive(bytes);
    peer.stream->end = c.end;
    bool failed = false;
    // Several reads are allowed because a valid message may come first: in the last case one read
    // returns it and a later one meets the end. The bound keeps a missing error from looping
    // forever.
    for (int i = 0; i < 4 && !failed; ++i) failed = !peer.socket.read();
    EXPECT_TRUE(failed);
  }
  Memory quiet;
  auto nothing = quiet.socket.read();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);  // would block is not a fault
}

// A client frame here is 1232 bytes plus 8 of header and mask, 1240 in all. The stream takes only
// 1000, so output queues up from the first datagram on.
TEST(WebSocket, QueuesWhatWouldBlockUpToItsCap) {
  Memory peer;
  peer.stream->room = 1000;
  const std::vector<std::uint8_t> datagram(1232, 9);
  std::size_t taken = 0;
  for (;;) {
    auto sent = peer.socket.send(Kind::Binary, datagram);
    ASSERT_TRUE(sent);
    if (*sent == WebSocket::Sent::Dropped) break;
    ++taken;
  }
  EXPECT_LE(peer.socket.queued(), MAX_QUEUE);
  // A send is dropped only when its frame no longer fits, so less than one frame of 1240 bytes can
  // be left free; 2000 leaves some slack.
  EXPECT_GT(peer.socket.queued(), MAX_QUEUE - 2000);
  // Once the peer takes everything the queue drains and frames arrive whole and in order.
  peer.stream->room = std::numeric_limits<std::size_t>::max();
  auto flushed = peer.socket.flush();
  ASSERT_TRUE(flushed);
  EXPECT_TRUE(*flushed);
  std::span<std::uint8_t> rest(peer.stream->output);
  std::size_t frames = 0;
  // Each step skips one whole frame, and decoding stops when what remains is no complete frame.
  for (Decoded d; (d = decode_frame(rest, Role::Server)).outcome == Decoded::Outcome::Frame; rest = rest.subspan(d.frame.size)) {
    EXPECT_EQ(d.frame.payload.size(), datagram.size());
    ++frames;
  }
  EXPECT_TRUE(rest.empty());
  // The counts agree only if each accepted datagram arrived once and the dropped one left no bytes
  // behind.
  EXPECT_EQ(frames, taken);
}

TEST(WebSocket, ClientAndServerTalkOverLoopback) {
  const os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  // The port is read back from the listener, as the test does not choose one itself.
  const std::uint16_t port = os::local_address(listener)->port;
  std::thread server([&] {
    auto tcp = os::tcp_accept(listener);
    ASSERT_TRUE(tcp);
    WebSocket socket(os::plain_stream(std::move(*tcp)), Role::Server);
    ASSERT_TRUE(socket.accept_handshake());
    for (;;) {
      auto message = socket.read();
      ASSERT_TRUE(message);
      // A read may succeed without a message yet, which is no fault, so the server tries again.
      if (!*message) continue;
      if ((*message)->kind == Kind::Close) break;
      const std::vector<std::uint8_t> echo((*message)->payload.begin(), (*message)->payload.end());
      ASSERT_TRUE(socket.send(Kind::Binary, echo));
    }
  });
  auto client = connect("ws://127.0.0.1:" + std::to_string(port) + "/zepa", std::chrono::milliseconds(5000));
  ASSERT_TRUE(client) << client.error().message;
  for (const std::size_t size : {1u, 1232u, 65536u}) {
    // The fill byte is the size cut to 8 bits: 1, 208 and 0. An echo left over from an earlier
    // round would therefore not match.
    const std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(size));
    ASSERT_TRUE(client->send(Kind::Binary, payload));
    auto back = client->read();
    ASSERT_TRUE(back && *back);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), (*back)->payload.begin(), (*back)->payload.end()));
  }
  // The Close ends the server's loop; without it join would wait for a thread that keeps reading.
  ASSERT_TRUE(client->send(Kind::Close, {}));
  server.join();
}

// Nothing accepts the connection, yet the system completes the TCP connect from the listen queue.
// The client then waits for a handshake answer that does not come, so the limit has to cover that
// wait too. Three seconds leaves room for a slow machine.
TEST(WebSocket, ConnectGivesUpOnASilentServerWithinItsLimit) {
  const os::TcpListener listener = *os::tcp_listen(os::LOOPBACK);
  const std::uint16_t port = os::local_address(listener)->port;
  const auto start = std::chrono::steady_clock::now();
  auto client = connect("ws://127.0.0.1:" + std::to_string(port) + "/zepa", std::chrono::milliseconds(300));
  EXPECT_FALSE(client);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace zepa::web
