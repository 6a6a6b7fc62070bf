/*
 * Carries the handshake over a real UDP socket, with the target, token, nonce and requested stream
 * settings fixed when the object is made. Sending and receiving report no socket errors, so the
 * handshake's loop simply goes on until its deadline. Receiving, draining and pairing each set the
 * socket's time-out anew, because they share one socket and want different waits.
 */
#include "client/session/session_io.hpp"

#include <algorithm>
#include <thread>

#include "client/session/pair.hpp"
#include "client/session/prompt.hpp"
#include "client/status.hpp"
#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"

namespace zepa::client {
namespace {
using namespace std::chrono_literals;
constexpr auto DRAIN_WAIT = 60ms;
constexpr std::size_t ANSWER_BUFFER = 2048;
}  // namespace

// The nonce is drawn once per object, so repeated Hellos carry the same one and differ only in
// their tag. The socket is kept by reference and must outlive this object.
SocketHandshake::SocketHandshake(const os::UdpSocket& socket, os::Ipv4 target, std::uint64_t token, std::string name,
                                 const HelloRequest& request)
    : socket_(socket), target_(target), token_(token), name_(std::move(name)), request_(request),
      nonce_(proto::random_bytes()) {}

os::MonotonicClock::time_point SocketHandshake::now() { return os::MonotonicClock::now(); }

void SocketHandshake::send_hello(const std::optional<PairingKey>& key) {
  proto::Hello hello;
  hello.name = name_;
  hello.token = token_;
  hello.nonce = nonce_;
  // The tag ties the key to this token and nonce; without a key the field keeps its initial value.
  if (key) hello.tag = proto::hello_tag(*key, token_, nonce_);
  hello.width = request_.width;
  hello.height = request_.height;
  hello.fps = request_.fps;
  hello.kbps = request_.kbps;
  hello.flags = request_.flags;
  (void)os::send_to(socket_, hello.encode(), target_);
}

std::optional<Answer> SocketHandshake::receive(os::MonotonicClock::duration wait) {
  // Never 0: a time-out of 0 waits for ever on Windows.
  (void)os::set_receive_timeout(socket_, std::max(1ms, std::chrono::ceil<std::chrono::milliseconds>(wait)));
  std::array<std::uint8_t, ANSWER_BUFFER> buffer;
  const auto received = os::recv_from(socket_, buffer);
  // A stray datagram ends the wait early with nothing; the handshake's loop then waits for what is
  // left before its next Hello.
  if (!received || received->outcome != os::Received::Outcome::Datagram || !(received->from == target_)) {
    return std::nullopt;
  }
  const auto config = proto::Config::decode(std::span(buffer).first(received->size));
  if (!config) return std::nullopt;
  return Answer{config->status, config->width, config->height, config->fps, config->host_nonce, config->host_id};
}

// Reads until 60 ms pass without a datagram or a receive fails, whoever the sender is.
void SocketHandshake::drain() {
  (void)os::set_receive_timeout(socket_, DRAIN_WAIT);
  std::array<std::uint8_t, ANSWER_BUFFER> buffer;
  for (;;) {
    const auto received = os::recv_from(socket_, buffer);
    if (!received || received->outcome != os::Received::Outcome::Datagram) return;
  }
}

void SocketHandshake::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<PairingKey> SocketHandshake::pair(std::string_view password) {
  // Qualified, since the plain name would find this member and not the free function.
  return client::pair(socket_, target_, token_, password);
}

std::optional<std::string> SocketHandshake::ask(std::string_view question) { return prompt(question); }

void SocketHandshake::say(std::string_view line) { (void)status::say(line); }

// The qualified name reaches the free function below; without it this method would call itself.
std::optional<std::uint64_t> SocketHandshake::own_host_id() { return client::own_host_id(); }

std::optional<std::uint64_t> own_host_id() {
  const auto content = os::read_file(proto::config_file("host_id.txt"));
  if (!content) return std::nullopt;
  return text::parse_u64(text::trim(*content));
}

std::string player_name() {
  const settings::Settings settings = settings::Settings::load();
  // An empty setting counts as none, so the computer's name is used instead.
  if (const std::string& name = settings.get("name"); !name.empty()) return name;
  return os::get_env_text("COMPUTERNAME").value_or("");
}

}  // namespace zepa::client
