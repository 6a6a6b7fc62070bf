/*
 * Runs admission as one loop: send a Hello with the current key, wait for an answer, and let its
 * status either end the handshake or change what the next Hello carries. A new key comes from the
 * stored keys or from pairing, and counts only once the host accepts a later Hello. All input,
 * output and time pass through the io object. The deadline moves on when the host reports waiting
 * or a pairing succeeds.
 */
#include "client/session/handshake.hpp"

#include <fmt/format.h>

#include <utility>

#include "client/session/prompt.hpp"
#include "client/status.hpp"
#include "proto/packets.hpp"

namespace zepa::client {
namespace {

using namespace std::chrono_literals;

constexpr auto SILENCE = 6s;
constexpr auto HELLO_INTERVAL = 300ms;
constexpr auto AFTER_LINK_PAIRING = 10s;
constexpr auto WAITING_PAUSE = 400ms;

class Session {
 public:
  Session(const HandshakeStart& start, HandshakeIo& io)
      : start_(start), io_(io), key_(start.key), known_(start.key_known), deadline_(io.now() + SILENCE) {}

  Result<Accepted> run() {
    os::MonotonicClock::time_point next_hello = io_.now();
    for (;;) {
      const auto now = io_.now();
      // Only waiting answers and successful pairings move this deadline; answers that are passed
      // over do not keep the loop alive.
      if (now > deadline_) return fail(status::no_answer(start_.target));
      // Whatever arrives in between, a sender of junk must not set the pace of the Hellos.
      if (now >= next_hello) {
        io_.send_hello(key_);
        next_hello = now + HELLO_INTERVAL;
      }
      // Never negative: next_hello is either still ahead or was just set to 300 ms from now. With
      // 120 ms gone since the last Hello, the wait is at most 180 ms.
      const std::optional<Answer> answer = io_.receive(next_hello - now);
      if (!answer) continue;
      std::optional<Result<Accepted>> end = handle(*answer);
      if (end) return std::move(*end);
      // A new key is proven by the next Hello at once.
      if (std::exchange(key_changed_, false)) next_hello = io_.now();
    }
  }

 private:
  // Nothing: keep saying hello.
  std::optional<Result<Accepted>> handle(const Answer& answer) {
    switch (static_cast<proto::ConfigStatus>(answer.status)) {
      case proto::ConfigStatus::Accepted:
        // Without a key there is nothing to hand back, so such an acceptance is passed over.
        if (!key_) return std::nullopt;
        return Result<Accepted>(Accepted{*key_, !start_.preset_key.has_value(), answer});
      case proto::ConfigStatus::PairingNeeded:
        return pairing(answer);
      case proto::ConfigStatus::RoomFull:
        return Result<Accepted>(fail(std::string(status::BUSY)));
      case proto::ConfigStatus::Waiting:
        if (!waiting_shown_) {
          io_.say(status::SOMEONE_PLAYING);
          io_.say(status::WAITING);
          waiting_shown_ = true;
        }
        // Each such answer renews the 6 s, so the wait can last as long as the host keeps
        // answering.
        deadline_ = io_.now() + SILENCE;
        io_.sleep(WAITING_PAUSE);
        return std::nullopt;
      case proto::ConfigStatus::Refused:
        // Without an own id the comparison is false, since an empty optional equals no value.
        if (io_.own_host_id() == answer.host_id) {
          io_.say(status::SAMEPC);
          return Result<Accepted>(fail(std::string(status::SAME_PC)));
        }
        return Result<Accepted>(fail(std::string(status::DECLINED)));
      default:
        return std::nullopt;
    }
  }

  std::optional<Result<Accepted>> pairing(const Answer& answer) {
    // The host's id may first be learnt from this answer, so its stored key is looked up here. It
    // is tried at most once: known_ is then set, and if the host still asks, the next call goes on
    // to pairing.
    if (!known_) {
      if (const auto stored = start_.stored.find(answer.host_id); stored != start_.stored.end()) {
        key_ = stored->second;
        known_ = true;
        key_changed_ = true;
        io_.drain();
        return std::nullopt;
      }
    }
    if (start_.preset_key) return Result<Accepted>(fail(std::string(status::PRESET_REFUSED)));
    if (start_.invite_code) {
      // A second request after pairing means the key made from this code was not accepted.
      if (paired_once_) return Result<Accepted>(fail(std::string(status::LINK_INVALID)));
      return paired(io_.pair(*start_.invite_code), AFTER_LINK_PAIRING);
    }
    return pin_pairing();
  }

  std::optional<Result<Accepted>> pin_pairing() {
    std::uint32_t pin = 0;
    const std::string_view refusal = paired_once_ ? status::WRONG_PIN : status::ASKED_FOR_PIN;
    // The PIN given at the start serves the first attempt only; a further one has to come from the
    // console.
    if (!paired_once_ && start_.pin != 0) {
      pin = start_.pin;
    } else if (start_.no_prompt) {
      return need_pin(refusal);
    } else {
      if (paired_once_) io_.say(status::PIN_NOT_ACCEPTED);
      const std::optional<std::string> answer = io_.ask(status::ENTER_PIN);
      // Without standard input no PIN can ever come: end as if no one could be asked.
      if (!answer) return need_pin(refusal);
      pin = read_pin(*answer);
    }
    // The password is the number written in decimal, so an unreadable answer pairs with "0".
    return paired(io_.pair(fmt::format("{}", pin)), SILENCE);
  }

  std::optional<Result<Accepted>> need_pin(std::string_view refusal) {
    io_.say(status::NEEDPIN);
    return Result<Accepted>(fail(std::string(refusal)));
  }

  std::optional<Result<Accepted>> paired(Result<PairingKey> key, os::MonotonicClock::duration wait) {
    if (!key) return Result<Accepted>(fail(key.error()));
    key_ = *key;
    known_ = true;
    key_changed_ = true;
    paired_once_ = true;
    // Answers to Hellos with the old key may still be queued; read later, one of them would look
    // like a refusal of the new key.
    io_.drain();
    // Counted from here, since pairing and typing a PIN may have used up the old deadline.
    deadline_ = io_.now() + wait;
    return std::nullopt;
  }

  const HandshakeStart& start_;
  HandshakeIo& io_;
  std::optional<PairingKey> key_;
  bool known_;
  bool paired_once_ = false;
  bool waiting_shown_ = false;
  bool key_changed_ = false;
  os::MonotonicClock::time_point deadline_;
};

}  // namespace

Result<Accepted> handshake(const HandshakeStart& start, HandshakeIo& io) { return Session(start, io).run(); }

KeyChoice choose_key(const std::optional<PairingKey>& preset, std::optional<std::uint64_t> discovered_id,
                     const std::map<std::uint64_t, PairingKey>& stored, const std::optional<PairingKey>& code_key) {
  if (preset) return {preset, true};
  if (discovered_id) {
    if (const auto found = stored.find(*discovered_id); found != stored.end()) return {found->second, true};
  }
  // Not marked as known: if the host still asks for pairing, a key stored under its id is tried
  // before pairing with the code.
  if (code_key) return {code_key, false};
  return {};
}

}  // namespace zepa::client
