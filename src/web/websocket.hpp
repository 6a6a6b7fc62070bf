// WebSocket (RFC 6455) over a byte stream: both opening handshakes, framing with masking in the
// right direction (fresh random keys for every client frame), fragmented messages, automatic
// pong answers, and a bounded queue for writes that would block. No extensions, no
// subprotocols. A message over MAX_MESSAGE bytes ends the connection: the datagrams it carries
// are never bigger.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "os/stream.hpp"
#include "web/http.hpp"

namespace zepa::web {

inline constexpr std::size_t MAX_MESSAGE = 65536;
// Bytes waiting to be written beyond this are refused (Sent::Dropped), so a slow peer cannot
// grow memory without limit.
inline constexpr std::size_t MAX_QUEUE = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_CONTROL = 125;

enum class Role { Client, Server };
enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct Frame {
  bool fin = false;
  Opcode opcode = Opcode::Binary;
  std::span<const std::uint8_t> payload;  // unmasked, inside the decoded bytes
  std::size_t size = 0;                   // the whole frame's length in those bytes
};
struct Decoded {
  enum class Outcome { Frame, NeedMore, Invalid };
  Outcome outcome = Outcome::NeedMore;
  Frame frame;
  const char* why = "";  // for Invalid
};

// The first frame of `bytes`, unmasking its payload in place. `receiver` decides which
// masking is required: a server takes only masked frames, a client only unmasked ones.
Decoded decode_frame(std::span<std::uint8_t> bytes, Role receiver);
// Appends one frame; a client frame is masked with `mask`.
void encode_frame(std::vector<std::uint8_t>& out, bool fin, Opcode opcode, std::span<const std::uint8_t> payload,
                  Role sender, std::span<const std::uint8_t, 4> mask);

// Sec-WebSocket-Accept for a client's key.
std::string accept_key(std::string_view key);
std::string client_request(const WsAddress& address, std::string_view key);
// The 101 answer to a valid upgrade request; a failure names what was wrong.
Result<std::string> server_answer(const Head& request);
Status check_server_answer(const Head& answer, std::string_view key);

class WebSocket {
 public:
  enum class Kind { Binary, Text, Ping, Pong, Close };
  struct Message {
    Kind kind = Kind::Binary;
    std::span<const std::uint8_t> payload;  // valid until the next read
  };
  enum class Sent { Taken, Dropped };  // Dropped: the queue is full

  WebSocket(std::unique_ptr<os::ByteStream> stream, Role role);

  // The server's side of the opening handshake; the request may still be unread. Answers 400
  // to a request that is not a valid upgrade.
  Status accept_handshake();
  Status connect_handshake(const WsAddress& address);

  // One whole message, or nothing when the stream has no more for now (would block, or a
  // blocking read timed out). A ping is answered before it is returned; after a close
  // message the connection is `closed` and nothing is answered. A failure ends the connection:
  // a stream error, an end without a close message, a protocol fault, a message too big.
  Result<std::optional<Message>> read();
  // Queues one message and writes what the stream takes now.
  Result<Sent> send(Kind kind, std::span<const std::uint8_t> payload);
  // True once nothing is queued any more.
  Result<bool> flush();
  bool closed() const { return closed_; }
  std::size_t queued() const { return queue_.size() - written_; }

  const os::ByteStream& stream() const { return *stream_; }
  Status set_nonblocking() { return stream_->set_nonblocking(); }

 private:
  Result<Head> read_head();
  Result<bool> fill();
  std::span<const std::uint8_t, 4> next_mask();

  std::unique_ptr<os::ByteStream> stream_;
  Role role_;
  std::vector<std::uint8_t> buffer_;  // received bytes in [begin_, end_)
  std::size_t begin_ = 0, end_ = 0;
  std::vector<std::uint8_t> fragments_;  // a fragmented message so far
  std::optional<Opcode> fragmented_;
  std::vector<std::uint8_t> queue_;  // frames not yet written, from written_
  std::size_t written_ = 0;
  std::vector<std::uint8_t> masks_;  // random bytes for client masks, used from the back
  bool closed_ = false;
};

// Opens "ws://" or "wss://" within `limit` in all: lookup, connection, TLS and handshake. The
// stream is left blocking, with no time-outs, the Nagle delay off.
Result<WebSocket> connect(std::string_view address, std::chrono::milliseconds limit);

}  // namespace zepa::web
