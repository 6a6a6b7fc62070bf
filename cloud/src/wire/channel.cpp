/*
 * Runs a client key exchange on a connected TCP stream, then carries sealed text frames both ways
 * under one key per direction. connect sends a hello, reads the server's 32-byte answer, derives
 * two keys and builds a Sender and a Receiver around one Shared. Each half turns its own frame
 * count into the nonce, so frames open only in the order they were sealed. Ending the Sender also
 * ends the Receiver's wait, through the socket shutdown and the shared stop signal.
 */
#include "wire/channel.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "core/wire.hpp"
#include "crypto/crypto.hpp"
#include "os/clock.hpp"
#include "os/random.hpp"
#include "os/tcp.hpp"
#include "proto/labels.hpp"

namespace zepa::wire {

struct Shared {
  os::TcpStream stream;
  os::StopSignal stop;
};

namespace {

constexpr const char* SHORT_READ = "failed to fill whole buffer";
constexpr const char* SHORT_WRITE = "failed to write whole buffer";

// The counter fills the first eight bytes and the rest stay zero. A nonce must not repeat under
// one key; each direction has its own key, so both counters can start at 0.
crypto::Nonce nonce_of(std::uint64_t counter) {
  crypto::Nonce nonce{};
  put<std::uint64_t>(nonce, 0, counter);
  return nonce;
}

// Every byte of `bytes`, each call bounded by what is left until `deadline` (none: no bound).
Status write_all(const os::TcpStream& stream, std::span<const std::uint8_t> bytes,
                 std::optional<os::MonotonicClock::time_point> deadline) {
  while (!bytes.empty()) {
    if (deadline) {
      // Recomputed on each pass, so many partial writes share one deadline. Rounding up turns a
      // remainder of 0.4 ms into 1 ms; rounding down would give 0 and time out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - os::MonotonicClock::now());
      if (left.count() <= 0) return fail("cannot write to the connection: timed out");
      if (auto set = os::set_send_timeout(stream, left); !set) return set;
    }
    auto wrote = os::tcp_write(stream, bytes);
    if (!wrote) return fail(wrote.error());
    if (wrote->outcome == os::Transfer::Outcome::TimedOut) return fail("cannot write to the connection: timed out");
    // A write of zero bytes counts as failure, since the loop would otherwise spin without
    // progress.
    if (wrote->outcome != os::Transfer::Outcome::Done || wrote->size == 0) return fail(SHORT_WRITE);
    bytes = bytes.subspan(wrote->size);
  }
  return ok();
}

// Exactly `buffer.size()` bytes; `stop` (when given) ends the wait as an end of stream would.
Status read_exact(const os::TcpStream& stream, std::span<std::uint8_t> buffer, const os::StopSignal* stop) {
  while (!buffer.empty()) {
    // The handshake passes no signal, because no Sender exists yet that could raise it.
    auto got = stop != nullptr ? os::tcp_read(stream, buffer, *stop) : os::tcp_read(stream, buffer);
    if (!got) return fail(got.error());
    if (got->outcome == os::Transfer::Outcome::TimedOut) return fail("cannot read from the connection: timed out");
    if (got->outcome != os::Transfer::Outcome::Done || got->size == 0) return fail(SHORT_READ);
    buffer = buffer.subspan(got->size);
  }
  return ok();
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) {
  // Volatile writes must be carried out even if the buffer is never read again; a plain fill could
  // be dropped as dead.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

Sender::Sender(std::shared_ptr<Shared> shared, const Key& key) : shared_(std::move(shared)), key_(key) {}

// Moving the pointer leaves the source null, so its destructor does not shut down the live
// connection. The counter travels with the key so that no nonce is used twice.
Sender::Sender(Sender&& other) noexcept
    : shared_(std::move(other.shared_)), key_(other.key_), counter_(other.counter_) {
  wipe(other.key_);
}

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // Ends the connection held so far; just replacing the pointer would leave its receiver
    // waiting.
    stop();
    shared_ = std::move(other.shared_);
    key_ = other.key_;
    counter_ = other.counter_;
    wipe(other.key_);
  }
  return *this;
}

Sender::~Sender() { stop(); }

void Sender::stop() {
  if (shared_) {
    (void)os::shutdown_both(shared_->stream);
    shared_->stop.raise();
    // The receiver may still hold its own reference, so this alone need not close the socket.
    shared_.reset();
  }
  wipe(key_);
}

Status Sender::send(std::string_view text) {
  if (!shared_) return fail(SHORT_WRITE);
  std::vector<std::uint8_t> frame(FRAME_PREFIX_SIZE + text.size() + crypto::TAG_SIZE);
  // The prefix counts text and tag but not itself: with a 16-byte tag, a 5-byte text gives a
  // prefix of 21 and a frame of 25 bytes.
  put<std::uint32_t>(frame, 0, static_cast<std::uint32_t>(text.size() + crypto::TAG_SIZE));
  std::copy(text.begin(), text.end(), frame.begin() + FRAME_PREFIX_SIZE);
  const std::span<std::uint8_t> body(frame.data() + FRAME_PREFIX_SIZE, text.size());
  const bool sealed = crypto::seal(key_, nonce_of(counter_), {}, body,
                                   crypto::Tag(frame.data() + FRAME_PREFIX_SIZE + text.size(), crypto::TAG_SIZE));
  // Advanced before the result is checked, so a nonce once given to seal is not used for another
  // text.
  ++counter_;
  if (!sealed) return fail("seal");
  return write_all(shared_->stream, frame, os::MonotonicClock::now() + FRAME_WRITE_LIMIT);
}

Receiver::Receiver(std::shared_ptr<Shared> shared, const Key& key) : shared_(std::move(shared)), key_(key) {}

Receiver::~Receiver() { wipe(key_); }

Result<std::string> Receiver::recv() {
  if (!shared_) return fail(SHORT_READ);
  std::array<std::uint8_t, FRAME_PREFIX_SIZE> prefix{};
  if (auto read = read_exact(shared_->stream, prefix, &shared_->stop); !read) return fail(read.error());
  const std::uint32_t size = get<std::uint32_t>(prefix, 0);
  // Checked before the allocation that the prefix sizes: 262144 passes, 262145 is refused.
  if (size > MAX_FRAME_BODY) return fail("frame too large");
  std::vector<std::uint8_t> body(size);
  if (auto read = read_exact(shared_->stream, body, &shared_->stop); !read) return fail(read.error());
  // Without this the subtraction below would wrap to a huge size. A body of exactly TAG_SIZE is an
  // empty text.
  if (size < crypto::TAG_SIZE) return fail("forged or corrupted frame");
  const std::size_t text_size = size - crypto::TAG_SIZE;
  if (!crypto::open(key_, nonce_of(counter_), {}, std::span(body.data(), text_size),
                    crypto::ConstTag(body.data() + text_size, crypto::TAG_SIZE))) {
    return fail("forged or corrupted frame");
  }
  // Advances only after a frame has opened, keeping step with the sender; a repeated or reordered
  // frame meets the wrong nonce and is refused.
  ++counter_;
  std::string text(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(text_size));
  if (!text::valid_utf8(text)) return fail("not text");
  return text;
}

Result<Channel> connect(os::TcpStream stream, const Key& server_key) {
  // Ephemeral key (x25519 clamps it).
  Key secret{};
  os::random_fill(secret);
  auto ours = crypto::x25519_public(secret);
  if (!ours) {
    wipe(secret);
    return fail(ours.error());
  }
  std::array<std::uint8_t, HELLO_SIZE> hello{};
  std::copy(HELLO_MAGIC.begin(), HELLO_MAGIC.end(), hello.begin());
  std::copy(ours->begin(), ours->end(), hello.begin() + HELLO_MAGIC.size());
  Key theirs{};
  if (auto wrote = write_all(stream, hello, std::nullopt); !wrote) {
    wipe(secret);
    return fail(wrote.error());
  }
  // The answer is the server's ephemeral public key alone. A peer without the private half of
  // server_key is not noticed here; it derives other keys, and its first frame fails in recv.
  if (auto read = read_exact(stream, theirs, nullptr); !read) {
    wipe(secret);
    return fail(read.error());
  }

  // Keys: HKDF over DH(e, static) || DH(e, e'), info = both ephemeral public keys.
  auto with_static = crypto::x25519(secret, server_key);
  auto with_ephemeral = crypto::x25519(secret, theirs);
  // Wiped before the results are checked, so the failure path is covered too.
  wipe(secret);
  if (!with_static || !with_ephemeral) return fail(!with_static ? with_static.error() : with_ephemeral.error());
  std::array<std::uint8_t, 64> input{}, info{}, output{};
  std::copy(with_static->begin(), with_static->end(), input.begin());
  std::copy(with_ephemeral->begin(), with_ephemeral->end(), input.begin() + 32);
  wipe(*with_static);
  wipe(*with_ephemeral);
  // The server must join the two public keys in this same order, or its keys will differ.
  std::copy(ours->begin(), ours->end(), info.begin());
  std::copy(theirs.begin(), theirs.end(), info.begin() + 32);
  (void)crypto::hkdf_sha256(crypto::bytes_of(proto::CLOUD_CHANNEL_SALT), input, info, output);
  wipe(input);
  Key to_server{}, to_client{};
  // Bytes 0 to 31 seal what the client sends, bytes 32 to 63 open what it receives.
  std::copy(output.begin(), output.begin() + 32, to_server.begin());
  std::copy(output.begin() + 32, output.end(), to_client.begin());
  wipe(output);

  // Zero means no time-out, so recv can wait on an idle channel.
  if (auto cleared = os::set_receive_timeout(stream, std::chrono::milliseconds(0)); !cleared) {
    wipe(to_server);
    wipe(to_client);
    return fail(cleared.error());
  }
  auto shared = std::make_shared<Shared>();
  shared->stream = std::move(stream);
  Channel channel{Sender(shared, to_server), Receiver(shared, to_client)};
  wipe(to_server);
  wipe(to_client);
  return channel;
}

}  // namespace zepa::wire
