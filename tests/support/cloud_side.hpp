// The server's side of the cloud channel, written from its description: the handshake on an
// accepted stream and sealed frames, with the raw stream left to tests for faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto.hpp"
#include "os/socket.hpp"

namespace zepa::test {

struct CloudKeys {
  crypto::Key secret{};  // the static private key
  crypto::Key public_key{};
  static CloudKeys make();
};

class CloudSide {
 public:
  enum class Answer { Whole, InPieces, Raw };  // InPieces: 1 byte, a pause, 31; Raw: no handshake
  // Accepts one connection on `listener` and answers its hello.
  CloudSide(const os::TcpListener& listener, const CloudKeys& keys, Answer answer = Answer::Whole);

  void send_text(std::string_view text);
  // A frame body as it stands (prefix added), sealed or not.
  void send_raw(std::string_view prefix_and_body);
  std::string seal(std::string_view text);  // prefix and sealed body, advancing the counter
  std::optional<std::string> receive_text();

  os::TcpStream stream;
  crypto::Key to_server{}, to_client{};
  std::uint64_t sent = 0, received = 0;
};

bool write_all(const os::TcpStream& stream, std::string_view bytes);
bool read_exact(const os::TcpStream& stream, std::string& out, std::size_t size);

}  // namespace zepa::test
