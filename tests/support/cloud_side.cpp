/*
 * Plays the server end of an encrypted channel over one accepted TCP stream. The constructor reads
 * the client's hello, derives one key per direction from two X25519 agreements and answers with
 * its fresh public key. seal and receive_text then use those keys on frames made of a 4-byte size,
 * the ciphertext and a tag. Each direction counts its own frames and the count is the nonce, so
 * frames must be opened in the order they were sealed.
 */
#include "support/cloud_side.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "core/wire.hpp"
#include "os/random.hpp"

namespace zepa::test {
namespace {

// The counter fills the first 8 bytes and the rest stay zero. It is not sent, so both ends must
// count alike.
crypto::Nonce nonce_of(std::uint64_t counter) {
  crypto::Nonce nonce{};
  wire::put<std::uint64_t>(nonce, 0, counter);
  return nonce;
}

// Needs at least 32 bytes; the 36-byte hello less its 4-byte mark is exactly that.
crypto::Key key_of(std::string_view bytes) {
  crypto::Key key{};
  std::copy(bytes.begin(), bytes.begin() + 32, key.begin());
  return key;
}

}  // namespace

CloudKeys CloudKeys::make() {
  CloudKeys keys;
  os::random_fill(keys.secret);
  keys.public_key = *crypto::x25519_public(keys.secret);
  return keys;
}

bool write_all(const os::TcpStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    // One write may take only part of the bytes, so the loop drops what went out and offers the
    // rest.
    const auto wrote = os::tcp_write(stream, crypto::bytes_of(bytes));
    if (!wrote || wrote->outcome != os::Transfer::Outcome::Done) return false;
    bytes.remove_prefix(wrote->size);
  }
  return true;
}

bool read_exact(const os::TcpStream& stream, std::string& out, std::size_t size) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const auto got = os::tcp_read(stream, {reinterpret_cast<std::uint8_t*>(out.data()) + done, size - done});
    if (!got || got->outcome != os::Transfer::Outcome::Done) return false;
    done += got->size;
  }
  return true;
}

CloudSide::CloudSide(const os::TcpListener& listener, const CloudKeys& keys, Answer answer)
    : stream(*os::tcp_accept(listener)) {
  if (answer == Answer::Raw) return;
  std::string hello;
  if (!read_exact(stream, hello, 36) || hello.substr(0, 4) != "ZEP1") return;
  const crypto::Key client = key_of(std::string_view(hello).substr(4));
  crypto::Key ephemeral{};
  os::random_fill(ephemeral);
  const crypto::Key ours = *crypto::x25519_public(ephemeral);
  std::array<std::uint8_t, 64> input{}, info{}, output{};
  // Both ends must join the two secrets in this order, static first; the ephemeral one makes the
  // keys differ per connection.
  const crypto::Key first = *crypto::x25519(keys.secret, client), second = *crypto::x25519(ephemeral, client);
  std::copy(first.begin(), first.end(), input.begin());
  std::copy(second.begin(), second.end(), input.begin() + 32);
  std::copy(client.begin(), client.end(), info.begin());
  std::copy(ours.begin(), ours.end(), info.begin() + 32);
  (void)crypto::hkdf_sha256(crypto::bytes_of("vurn-drift-w7"), input, info, output);
  // The client has to use the halves the other way round: it seals with the first and opens with
  // the second.
  std::copy(output.begin(), output.begin() + 32, to_server.begin());
  std::copy(output.begin() + 32, output.end(), to_client.begin());
  const std::string key(ours.begin(), ours.end());
  if (answer == Answer::InPieces) {
    write_all(stream, key.substr(0, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_all(stream, key.substr(1));
  } else {
    write_all(stream, key);
  }
}

// The counter moves on sealing, not on sending, so a sealed frame that is never sent puts the
// client one count behind.
std::string CloudSide::seal(std::string_view text) {
  std::string frame(4 + text.size() + crypto::TAG_SIZE, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
  wire::put<std::uint32_t>({bytes, 4}, 0, static_cast<std::uint32_t>(text.size() + crypto::TAG_SIZE));
  std::copy(text.begin(), text.end(), frame.begin() + 4);
  (void)crypto::seal(to_client, nonce_of(sent++), {}, {bytes + 4, text.size()},
                     crypto::Tag(bytes + 4 + text.size(), crypto::TAG_SIZE));
  return frame;
}

void CloudSide::send_text(std::string_view text) { write_all(stream, seal(text)); }

void CloudSide::send_raw(std::string_view prefix_and_body) { write_all(stream, prefix_and_body); }

std::optional<std::string> CloudSide::receive_text() {
  std::string prefix, body;
  if (!read_exact(stream, prefix, 4)) return std::nullopt;
  const auto size = wire::get<std::uint32_t>({reinterpret_cast<const std::uint8_t*>(prefix.data()), 4}, 0);
  // A size below the tag would wrap around in the subtraction below.
  if (size < crypto::TAG_SIZE || !read_exact(stream, body, size)) return std::nullopt;
  auto* bytes = reinterpret_cast<std::uint8_t*>(body.data());
  const std::size_t text_size = size - crypto::TAG_SIZE;
  if (!crypto::open(to_server, nonce_of(received), {}, {bytes, text_size},
                    crypto::ConstTag(bytes + text_size, crypto::TAG_SIZE))) {
    return std::nullopt;
  }
  // Counted only after a successful open, so a rejected frame uses up no nonce.
  ++received;
  return body.substr(0, text_size);
}

}  // namespace zepa::test
