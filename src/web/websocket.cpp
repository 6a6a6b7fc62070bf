/*
 * Speaks WebSocket over a byte stream in either role, first the HTTP upgrade and then frames.
 * connect opens the stream and runs the client handshake, while a server constructs a WebSocket on
 * its stream and calls accept_handshake. Received bytes pass through fill into buffer_, which
 * read_head and later read consume from begin_, so frames that arrive right behind the head are
 * kept. send encodes messages onto queue_ and flush writes them out. The handshake bypasses that
 * queue, so it has to finish before the first send.
 */
#include "web/websocket.hpp"

#include <algorithm>
#include <array>

#include "crypto/crypto.hpp"
#include "os/clock.hpp"
#include "os/lookup.hpp"
#include "os/random.hpp"

namespace zepa::web {
namespace {

constexpr std::uint8_t FIN = 0x80;
constexpr std::uint8_t RESERVED = 0x70;
constexpr std::uint8_t MASKED = 0x80;
// Two fixed bytes, up to eight of extended length and four of mask: 2 + 8 + 4 = 14.
constexpr std::size_t MAX_HEADER = 14;
// A whole largest frame fits, with room to read the next one behind it.
constexpr std::size_t BUFFER = 2 * (MAX_MESSAGE + MAX_HEADER);
constexpr std::size_t KEY_BYTES = 16;
constexpr std::string_view GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view BAD_REQUEST = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// Bit 3 tells Close, Ping and Pong (8 to 10) from the data opcodes 0 to 2.
bool control(Opcode opcode) { return (static_cast<std::uint8_t>(opcode) & 0x8) != 0; }

// Refuses 3 to 7 and 11 to 15, so the cast in decode_frame yields only named opcodes and the
// switch in read covers them.
bool known(std::uint8_t opcode) { return opcode <= 2 || (opcode >= 8 && opcode <= 10); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Needs a blocking stream: an outcome other than Done counts as a failure here, where flush would
// keep the rest for later.
Status write_all(os::ByteStream& stream, std::string_view text) {
  std::span<const std::uint8_t> rest = bytes_of(text);
  while (!rest.empty()) {
    auto sent = stream.write(rest);
    if (!sent) return fail(sent.error());
    if (sent->outcome != os::Transfer::Outcome::Done) return fail("the peer did not take the handshake in time");
    // One write may take only part of the text, so the loop goes on with what is left.
    rest = rest.subspan(sent->size);
  }
  auto flushed = stream.flush();
  if (!flushed) return fail(flushed.error());
  if (!*flushed) return fail("the peer did not take the handshake in time");
  return ok();
}

}  // namespace

// The outcome stays NeedMore until a whole frame is present, so an early return asks for more
// bytes and changes none of them. Header faults are reported as soon as the header shows them,
// without waiting for the payload.
Decoded decode_frame(std::span<std::uint8_t> bytes, Role receiver) {
  Decoded out;
  if (bytes.size() < 2) return out;
  const std::uint8_t first = bytes[0], second = bytes[1];
  const auto invalid = [&out](const char* why) {
    out.outcome = Decoded::Outcome::Invalid;
    out.why = why;
    return out;
  };
  if ((first & RESERVED) != 0) return invalid("a frame uses reserved bits");
  if (!known(first & 0x0f)) return invalid("a frame has an unknown opcode");
  const bool masked = (second & MASKED) != 0;
  if (masked != (receiver == Role::Server)) return invalid("a frame is masked the wrong way");
  out.frame.fin = (first & FIN) != 0;
  out.frame.opcode = static_cast<Opcode>(first & 0x0f);
  std::uint64_t size = second & 0x7f;
  std::size_t at = 2;
  // The values 126 and 127 announce a big-endian length in the next 2 or 8 bytes. For example 126
  // followed by 01 00 gives 0 << 8 | 1, then 1 << 8 | 0, which is 256.
  if (size == 126 || size == 127) {
    const std::size_t width = size == 126 ? 2 : 8;
    if (bytes.size() < at + width) return out;
    size = 0;
    for (std::size_t i = 0; i < width; ++i) size = size << 8 | bytes[at + i];
    at += width;
    // Each length has one accepted form: 2 bytes only from 126 up, 8 bytes only from 65536 up.
    if ((width == 2 && size < 126) || (width == 8 && size <= 0xffff)) return invalid("a frame's length is not minimal");
  }
  // A control frame split into fragments gets this answer too, whatever its size.
  if (control(out.frame.opcode) && (size > MAX_CONTROL || !out.frame.fin)) return invalid("a control frame is too big");
  // Checked before the size is narrowed or compared with the buffer, so a huge 64-bit length never
  // leads to waiting for bytes that cannot fit.
  if (size > MAX_MESSAGE) return invalid("a message is too big");
  std::array<std::uint8_t, 4> mask{};
  if (masked) {
    if (bytes.size() < at + 4) return out;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, mask.begin());
    at += 4;
  }
  // The earlier checks ensure that at is no more than bytes.size(), so the subtraction cannot
  // wrap.
  if (bytes.size() - at < size) return out;
  const std::span<std::uint8_t> payload = bytes.subspan(at, static_cast<std::size_t>(size));
  if (masked) {
    // Unmasking is an XOR, and a second pass would mask the bytes again. It runs only once the
    // frame is complete, and read then steps past that frame.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
  }
  out.outcome = Decoded::Outcome::Frame;
  out.frame.payload = payload;
  out.frame.size = at + payload.size();
  return out;
}

// The payload must not lie inside `out`, because appending can reallocate it. The mask is read
// only for a client.
void encode_frame(std::vector<std::uint8_t>& out, bool fin, Opcode opcode, std::span<const std::uint8_t> payload,
                  Role sender, std::span<const std::uint8_t, 4> mask) {
  const std::uint8_t masked = sender == Role::Client ? MASKED : 0;
  out.push_back(static_cast<std::uint8_t>((fin ? FIN : 0) | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    out.push_back(static_cast<std::uint8_t>(masked | size));
  } else {
    // 65535 bytes still fit the 2-byte form; a payload of MAX_MESSAGE, 65536, needs the 8-byte
    // one.
    const std::size_t width = size <= 0xffff ? 2 : 8;
    out.push_back(static_cast<std::uint8_t>(masked | (width == 2 ? 126 : 127)));
    // Highest byte first: 300 is 0x012c and goes out as 01, 2c.
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  }
  if (sender == Role::Server) {
    out.insert(out.end(), payload.begin(), payload.end());
    return;
  }
  out.insert(out.end(), mask.begin(), mask.end());
  const std::size_t at = out.size();
  out.resize(at + payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) out[at + i] = payload[i] ^ mask[i & 3];
}

// Both sides use this: the server to answer a key, the client to compute the answer it expects.
std::string accept_key(std::string_view key) {
  std::string joined(key);
  joined += GUID;
  const auto digest = crypto::sha1(bytes_of(joined));
  return base64(digest);
}

std::string client_request(const WsAddress& address, std::string_view key) {
  return "GET " + address.path + " HTTP/1.1\r\nHost: " + address.authority +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + std::string(key) +
         "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

Result<std::string> server_answer(const Head& request) {
  if (!request.start.starts_with("GET ") || !request.start.ends_with(" HTTP/1.1")) {
    return fail("the request is not an HTTP/1.1 GET");
  }
  // The fields are searched as lists, so "Connection: keep-alive, Upgrade" passes as well.
  if (!request.has_token("Upgrade", "websocket") || !request.has_token("Connection", "upgrade")) {
    return fail("the request asks for no WebSocket");
  }
  // A missing field compares unequal to "13" and is refused here too.
  if (request.field("Sec-WebSocket-Version") != "13") return fail("the request asks for another WebSocket version");
  const auto key = request.field("Sec-WebSocket-Key");
  // 16 bytes in base64 make 24 characters, the last two of them padding. Only this shape is
  // checked; the key is not decoded.
  if (!key || key->size() != 24 || !key->ends_with("==")) return fail("the request has no valid key");
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         accept_key(*key) + "\r\n\r\n";
}

Status check_server_answer(const Head& answer, std::string_view key) {
  if (!answer.start.starts_with("HTTP/1.1 101")) return fail("the server answered \"" + answer.start + "\"");
  // The accept value is compared exactly, and an absent field fails the comparison.
  if (!answer.has_token("Upgrade", "websocket") || !answer.has_token("Connection", "upgrade") ||
      answer.field("Sec-WebSocket-Accept") != accept_key(key)) {
    return fail("the server's WebSocket answer is not valid");
  }
  // decode_frame refuses reserved bits, so an extension that uses them could not be read. The mere
  // presence of either field is enough to refuse.
  if (answer.field("Sec-WebSocket-Extensions") || answer.field("Sec-WebSocket-Protocol")) {
    return fail("the server chose an extension or protocol that was not asked for");
  }
  return ok();
}

WebSocket::WebSocket(std::unique_ptr<os::ByteStream> stream, Role role)
    : stream_(std::move(stream)), role_(role), buffer_(BUFFER) {}

// Reads once. True means bytes were added, false means none came for now, and an ended connection
// is a failure.
Result<bool> WebSocket::fill() {
  if (begin_ == end_) begin_ = end_ = 0;
  // Moves the unread bytes to the front only when the tail is used up. Callers ask for more while
  // holding less than one largest frame, about half the buffer, so the move always makes room. It
  // also overwrites earlier payloads, which is why a Message lasts only until the next read.
  if (end_ == buffer_.size()) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  auto got = stream_->read(std::span(buffer_).subspan(end_));
  if (!got) return fail(got.error());
  switch (got->outcome) {
    case os::Transfer::Outcome::Done:
      end_ += got->size;
      return true;
    case os::Transfer::Outcome::Closed:
      return fail("the connection ended");
    default:
      return false;
  }
}

Result<Head> WebSocket::read_head() {
  for (;;) {
    const std::span<const std::uint8_t> held(buffer_.data() + begin_, end_ - begin_);
    if (const auto end = head_end(held)) {
      if (*end > MAX_HEAD) return fail("the head is too long");
      auto head = parse_head(std::string_view(reinterpret_cast<const char*>(held.data()), *end));
      // Only the head is consumed; bytes behind it stay for the first read.
      begin_ += *end;
      return head;
    }
    // Stops a peer that never sends the empty line from filling the buffer.
    if (held.size() >= MAX_HEAD) return fail("the head is too long");
    auto filled = fill();
    if (!filled) return fail(filled.error());
    if (!*filled) return fail("the head did not arrive in time");
  }
}

Status WebSocket::accept_handshake() {
  auto request = read_head();
  if (!request) return fail(request.error());
  auto answer = server_answer(*request);
  if (!answer) {
    (void)write_all(*stream_, BAD_REQUEST);
    return fail(answer.error());
  }
  return write_all(*stream_, *answer);
}

Status WebSocket::connect_handshake(const WsAddress& address) {
  std::array<std::uint8_t, KEY_BYTES> nonce{};
  os::random_fill(nonce);
  // The key is kept after sending because the server's answer is checked against it.
  const std::string key = base64(nonce);
  if (auto sent = write_all(*stream_, client_request(address, key)); !sent) return sent;
  auto answer = read_head();
  if (!answer) return fail(answer.error());
  return check_server_answer(*answer, key);
}

std::span<const std::uint8_t, 4> WebSocket::next_mask() {
  // 512 random bytes serve 128 frames. Four are cut off the end for each mask, so no bytes are
  // used twice.
  if (masks_.size() < 4) {
    masks_.resize(512);
    os::random_fill(masks_);
  }
  masks_.resize(masks_.size() - 4);
  return std::span<const std::uint8_t, 4>(masks_.data() + masks_.size(), 4);
}

// Loops until there is a message to hand out. Fragments and fresh input only continue the loop,
// and an incomplete frame stays in buffer_ for the next call.
Result<std::optional<WebSocket::Message>> WebSocket::read() {
  for (;;) {
    // After a close this returns nothing without touching the stream, so callers need closed() to
    // tell it from a quiet connection.
    if (closed_) return std::optional<Message>();
    const Decoded decoded = decode_frame(std::span(buffer_).subspan(begin_, end_ - begin_), role_);
    if (decoded.outcome == Decoded::Outcome::Invalid) return fail(decoded.why);
    if (decoded.outcome == Decoded::Outcome::NeedMore) {
      auto filled = fill();
      if (!filled) return fail(filled.error());
      if (!*filled) return std::optional<Message>();
      continue;
    }
    const Frame& frame = decoded.frame;
    begin_ += frame.size;
    switch (frame.opcode) {
      case Opcode::Close:
        closed_ = true;
        return std::optional(Message{Kind::Close, frame.payload});
      case Opcode::Ping:
        // The payload is already unmasked. send copies it into queue_ and leaves buffer_ alone, so
        // the span is still good for the returned message.
        if (auto sent = send(Kind::Pong, frame.payload); !sent) return fail(sent.error());
        return std::optional(Message{Kind::Ping, frame.payload});
      case Opcode::Pong:
        return std::optional(Message{Kind::Pong, frame.payload});
      case Opcode::Continuation:
        if (!fragmented_) return fail("a continuation frame starts no message");
        // decode_frame limits a single frame; this limits the sum of the fragments.
        if (fragments_.size() + frame.payload.size() > MAX_MESSAGE) return fail("a message is too big");
        fragments_.insert(fragments_.end(), frame.payload.begin(), frame.payload.end());
        if (!frame.fin) continue;
        {
          const Kind kind = *fragmented_ == Opcode::Text ? Kind::Text : Kind::Binary;
          fragmented_.reset();
          // fragments_ is not cleared here because the message points into it. The next fragmented
          // message overwrites it.
          return std::optional(Message{kind, fragments_});
        }
      case Opcode::Text:
      case Opcode::Binary:
        if (fragmented_) return fail("a new message starts inside a fragmented one");
        if (frame.fin) return std::optional(Message{frame.opcode == Opcode::Text ? Kind::Text : Kind::Binary, frame.payload});
        // Continuation frames carry opcode 0, so the kind must be remembered from the first frame.
        // Control frames may come in between, as they leave this state alone.
        fragmented_ = frame.opcode;
        fragments_.assign(frame.payload.begin(), frame.payload.end());
        continue;
    }
  }
}

Result<WebSocket::Sent> WebSocket::send(Kind kind, std::span<const std::uint8_t> payload) {
  // Indexed by Kind, so the order must match that enum.
  constexpr Opcode OPCODES[] = {Opcode::Binary, Opcode::Text, Opcode::Ping, Opcode::Pong, Opcode::Close};
  const Opcode opcode = OPCODES[static_cast<int>(kind)];
  if (payload.size() > (control(opcode) ? MAX_CONTROL : MAX_MESSAGE)) return fail("a message is too big to send");
  // Decided before encoding with the largest header assumed, so a dropped message leaves no
  // partial frame in the queue.
  if (queued() + payload.size() + MAX_HEADER > MAX_QUEUE) return Sent::Dropped;
  static constexpr std::array<std::uint8_t, 4> UNMASKED{};
  encode_frame(queue_, true, opcode, payload, role_, role_ == Role::Client ? next_mask() : std::span(UNMASKED));
  if (auto flushed = flush(); !flushed) return fail(flushed.error());
  return Sent::Taken;
}

Result<bool> WebSocket::flush() {
  while (written_ < queue_.size()) {
    auto sent = stream_->write(std::span(queue_).subspan(written_));
    if (!sent) return fail(sent.error());
    if (sent->outcome != os::Transfer::Outcome::Done) break;
    written_ += sent->size;
  }
  if (written_ == queue_.size()) {
    queue_.clear();
    written_ = 0;
  } else if (written_ > MAX_QUEUE / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(written_));
    written_ = 0;
  }
  auto held = stream_->flush();
  if (!held) return fail(held.error());
  // True needs both queues empty: this one and whatever the stream itself still holds.
  return *held && queue_.empty();
}

Result<WebSocket> connect(std::string_view address, std::chrono::milliseconds limit) {
  const auto start = os::MonotonicClock::now();
  // Never below 1 ms, because a time-out of 0 turns time-outs off, as the last step here does.
  const auto left = [&] {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(os::MonotonicClock::now() - start);
    return std::max(limit - passed, std::chrono::milliseconds(1));
  };
  auto parsed = parse_ws_address(address);
  if (!parsed) return fail(parsed.error());
  const auto ip = os::resolve_ipv4(parsed->host);
  if (!ip) return fail("cannot find the server " + parsed->host);
  auto tcp = os::tcp_connect(os::Ipv4{*ip, parsed->port}, left());
  if (!tcp) return fail(tcp.error());
  (void)os::set_no_delay(*tcp);
  (void)os::set_timeouts(*tcp, left());
  std::unique_ptr<os::ByteStream> stream;
  if (parsed->secure) {
    auto tls = os::tls_client(std::move(*tcp), parsed->host);
    if (!tls) return fail(tls.error());
    stream = std::move(*tls);
  } else {
    stream = os::plain_stream(std::move(*tcp));
  }
  (void)os::set_timeouts(stream->tcp(), left());
  WebSocket socket(std::move(stream), Role::Client);
  if (auto shaken = socket.connect_handshake(*parsed); !shaken) return fail(shaken.error());
  (void)os::set_timeouts(socket.stream().tcp(), std::chrono::milliseconds(0));
  return socket;
}

}  // namespace zepa::web
