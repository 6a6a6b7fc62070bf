// A player's PIN pairing built from our own protocol library, for the host's end-to-end test:
//   pair_peer PORT TOKEN PIN  ->  prints the agreed pairing key as hex, or "none".
#include <cstdio>
#include <string>

#include "core/text.hpp"
#include "crypto/spake2.hpp"
#include "os/socket.hpp"
#include "proto/labels.hpp"
#include "proto/packets.hpp"
#include "proto/socket.hpp"
#include "proto/util.hpp"

using namespace zepa;

// Plays side A of one SPAKE2 exchange over loopback UDP: it sends its message with the token,
// waits for one reply and derives the key from it. Bad arguments exit with 2 and socket trouble
// with 3.
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const auto port = text::parse_u16(argv[1]);
  const auto token = text::parse_u64(argv[2]);
  const std::string pin = argv[3];
  if (!port || !token) return 2;
  Result<os::UdpSocket> socket = proto::make_socket(0);
  if (!socket || !os::set_receive_timeout(*socket, std::chrono::milliseconds(2000))) return 3;
  // The same object must live through both steps, as finish needs the secret state behind the
  // message sent.
  crypto::Spake2 exchange(crypto::Spake2::Side::A,
                          std::span(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size()),
                          proto::PLAYER_IDENTITY, proto::HOST_IDENTITY);
  proto::PairRequest request;
  request.token = *token;
  request.message.assign(exchange.message().begin(), exchange.message().end());
  if (!os::send_to(*socket, request.encode(), os::with_port(os::LOOPBACK, *port))) return 3;
  std::uint8_t buffer[2048];
  Result<os::Received> got = os::recv_from(*socket, buffer);
  // Silence for two seconds, an undecodable reply and a failed finish all end in "none" with exit
  // code 0, so callers must read the output.
  if (got && got->outcome == os::Received::Outcome::Datagram) {
    if (const auto message = proto::decode_pair_reply(std::span(buffer, got->size)))
      if (Result<crypto::Key> key = exchange.finish(*message)) {
        std::printf("%s\n", proto::to_hex(*key).c_str());
        return 0;
      }
  }
  std::printf("none\n");
  return 0;
}
