/*
 * Runs one password-authenticated exchange over UDP: send this side's message, then read datagrams
 * until the host's reply lets the key be computed or time runs out. The request goes out once and
 * is not repeated, so losing it ends in the no-answer failure.
 */
#include "client/session/pair.hpp"

#include <array>
#include <chrono>
#include <string>

#include "client/status.hpp"
#include "crypto/spake2.hpp"
#include "os/clock.hpp"
#include "proto/labels.hpp"
#include "proto/packets.hpp"

namespace zepa::client {
namespace {
using namespace std::chrono_literals;
constexpr auto ANSWER_TIME = 3s;
// Short waits let the loop look at its deadline; a receive begun just before 3 s can run to about
// 3.3 s.
constexpr auto RECEIVE_WAIT = 300ms;
constexpr std::size_t REPLY_BUFFER = 512;
}  // namespace

Result<crypto::Key> pair(const os::UdpSocket& socket, const os::Ipv4& host, std::uint64_t token,
                         std::string_view password) {
  const auto password_bytes = std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  // Both ends must use the same two identities in the same roles, or their keys differ even with
  // the right password.
  crypto::Spake2 spake(crypto::Spake2::Side::A, password_bytes, proto::PLAYER_IDENTITY, proto::HOST_IDENTITY);
  proto::PairRequest request;
  request.token = token;
  request.message.assign(spake.message().begin(), spake.message().end());
  (void)os::send_to(socket, request.encode(), host);

  (void)os::set_receive_timeout(socket, RECEIVE_WAIT);
  std::array<std::uint8_t, REPLY_BUFFER> buffer;
  const auto deadline = os::MonotonicClock::now() + ANSWER_TIME;
  while (os::MonotonicClock::now() < deadline) {
    const auto received = os::recv_from(socket, buffer);
    if (!received || received->outcome != os::Received::Outcome::Datagram || !(received->from == host)) continue;
    const auto reply = proto::decode_pair_reply(std::span(buffer).first(received->size));
    if (!reply) continue;
    auto key = spake.finish(*reply);
    // A reply that decodes but cannot finish the exchange ends it at once; later datagrams are not
    // tried.
    if (!key) return fail(std::string(status::PAIRING_FAILED));
    return *key;
  }
  return fail(status::no_pair_answer(host.text()));
}

}  // namespace zepa::client
