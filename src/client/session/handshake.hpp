// The player's side of admission: Hellos until a Config accepts it, with the answers for every
// status (stored key, pairing by invite code or PIN, waiting for the owner, refusals). The
// datagrams, the socket and the console are behind `HandshakeIo`, so the rules run the same
// against a real host and against a scripted one with a stepped clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/clock.hpp"

namespace zepa::client {

using PairingKey = std::array<std::uint8_t, 32>;

// The fields of a Config the handshake reads.
struct Answer {
  std::uint8_t status = 0;
  std::uint16_t width = 0, height = 0, fps = 0;
  std::array<std::uint8_t, 16> host_nonce{};
  std::uint64_t host_id = 0;
};

class HandshakeIo {
 public:
  virtual ~HandshakeIo() = default;
  virtual os::MonotonicClock::time_point now() = 0;
  // One Hello whose tag proves `key` (a zero tag without one); send errors are ignored.
  virtual void send_hello(const std::optional<PairingKey>& key) = 0;
  // Waits up to `wait` for one datagram. Nothing on a time-out or error, and for a datagram
  // that is no Config from the target.
  virtual std::optional<Answer> receive(os::MonotonicClock::duration wait) = 0;
  // Throws away what is queued, so a stale answer to an earlier Hello is not read as new.
  virtual void drain() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // SPAKE2 pairing with the host on this password.
  virtual Result<PairingKey> pair(std::string_view password) = 0;
  // A console question; nothing when standard input has ended.
  virtual std::optional<std::string> ask(std::string_view question) = 0;
  // One line on standard output.
  virtual void say(std::string_view line) = 0;
  // This PC's own host id (host_id.txt), when it has one.
  virtual std::optional<std::uint64_t> own_host_id() = 0;
};

struct HandshakeStart {
  std::string target;  // address with port, for the "did not answer" text
  std::optional<PairingKey> preset_key;
  std::optional<PairingKey> key;  // the key chosen before the first Hello
  bool key_known = false;         // from the preset key or hosts.txt
  std::optional<std::string> invite_code;
  std::uint32_t pin = 0;  // 0: none
  bool no_prompt = false;
  std::map<std::uint64_t, PairingKey> stored;  // hosts.txt
};

struct Accepted {
  PairingKey key;
  bool store = false;  // hosts.txt should get this key once the host proves it holds it
  Answer config;
};

Result<Accepted> handshake(const HandshakeStart& start, HandshakeIo& io);

// The key chosen before the first Hello: the preset key, else a discovered host's stored key,
// else the key of a valid invite code (`code_key`: nothing when the code is not one).
struct KeyChoice {
  std::optional<PairingKey> key;
  bool known = false;
};
KeyChoice choose_key(const std::optional<PairingKey>& preset, std::optional<std::uint64_t> discovered_id,
                     const std::map<std::uint64_t, PairingKey>& stored, const std::optional<PairingKey>& code_key);

}  // namespace zepa::client
