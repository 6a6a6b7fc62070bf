// The player's handshake rules driven by arbitrary Config answers, pairing results and typed
// lines (a stepped clock, so every run ends), and the target and console-answer readers.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "client/session/handshake.hpp"
#include "client/session/prompt.hpp"
#include "client/session/target.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zepa;

// Drives client::handshake from one fuzz input, with the host, the network and the person at the
// keyboard all simulated by FuzzedHost. The input's first byte becomes the flag bits of the
// HandshakeStart, and the remaining bytes are spent one at a time through take() whenever the
// handshake asks for something. Time is a plain member that receive() and sleep() push forward, so
// nothing blocks. The handshake's result is discarded: a run fails only by crashing or hanging.
class FuzzedHost final : public client::HandshakeIo {
 public:
  explicit FuzzedHost(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  os::MonotonicClock::time_point now() override { return clock_; }
  void send_hello(const std::optional<client::PairingKey>&) override {}
  std::optional<client::Answer> receive(os::MonotonicClock::duration wait) override {
    // A time-out takes the whole wait, an answer part of it; time always moves on.
    const bool silent = take() % 3 == 0;
    // The floor of 1ms keeps the clock moving when the wait is zero, since a deadline loop would
    // otherwise spin forever. With a wait of 500ms, silence costs 500ms and an answer 250ms.
    clock_ += std::max<os::MonotonicClock::duration>(silent ? wait : wait / 2, 1ms);
    if (silent) return std::nullopt;
    client::Answer answer;
    answer.status = take() % 7;
    answer.host_id = take() % 4;
    answer.width = take();
    return answer;
  }
  void drain() override {}
  void sleep(std::chrono::milliseconds duration) override { clock_ += duration; }
  zepa::Result<client::PairingKey> pair(std::string_view) override {
    if (take() % 4 == 0) return zepa::fail("pairing failed");
    client::PairingKey key{};
    key[0] = take() % 3;
    return key;
  }
  std::optional<std::string> ask(std::string_view) override {
    if (take() % 5 == 0) return std::nullopt;
    return std::string(1, static_cast<char>('0' + take() % 10));
  }
  void say(std::string_view) override {}
  std::optional<std::uint64_t> own_host_id() override { return take() % 4; }

 private:
  // Spent input reads as 0, which makes receive() silent, pair() fail and ask() return nothing, so
  // a short input drifts into time-outs and refusals.
  std::uint8_t take() {
    if (bytes_.empty()) return 0;
    const std::uint8_t byte = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return byte;
  }

  std::span<const std::uint8_t> bytes_;
  os::MonotonicClock::time_point clock_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)client::split_target(text, 47810);
  (void)client::pick_host(text, 1 + size % 5);
  (void)client::read_pin(text);

  const std::span<const std::uint8_t> bytes(data, size);
  client::HandshakeStart start;
  start.target = "127.0.0.1:47810";
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  if (flags & 1) start.key = client::PairingKey{};
  start.key_known = flags & 2;
  // Copies whatever the bit 1 line left in start.key, so it has to come after it.
  if (flags & 4) start.preset_key = start.key;
  if (flags & 8) start.invite_code = "code";
  start.pin = flags & 16 ? 1234 : 0;
  start.no_prompt = flags & 32;
  if (flags & 64) start.stored[1] = client::PairingKey{1};
  // The flags byte is already used; an empty input has none to skip, and subspan(1) on it would be
  // undefined.
  FuzzedHost host(bytes.subspan(size > 0 ? 1 : 0));
  (void)client::handshake(start, host);
  return 0;
}
