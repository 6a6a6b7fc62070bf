// A byte stream over one TCP connection: plain, or a TLS client that checks the server's
// certificate chain and name against the system's trusted roots (SChannel on Windows, OpenSSL
// with its default verify paths natively, so SSL_CERT_FILE names a test CA there).
// One thread at a time; the stream owns its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "os/socket.hpp"

namespace zepa::os {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Some bytes into `buffer`, or Closed once the peer has ended (a TLS close-notify included).
  virtual Result<Transfer> read(std::span<std::uint8_t> buffer) = 0;
  // Takes some of `bytes`; a TLS stream may hold their records until `flush` sends them.
  virtual Result<Transfer> write(std::span<const std::uint8_t> bytes) = 0;
  // True once nothing taken by `write` is held back any more.
  virtual Result<bool> flush() = 0;
  virtual const TcpStream& tcp() const = 0;
  // From now on reads and writes that cannot go on say WouldBlock.
  virtual Status set_nonblocking() = 0;
};

std::unique_ptr<ByteStream> plain_stream(TcpStream tcp);

// The TLS 1.2-or-later client handshake on `tcp` (under its current time-outs), with `host` (no
// port) as the server name for SNI and the certificate check. The message names what was wrong.
Result<std::unique_ptr<ByteStream>> tls_client(TcpStream tcp, std::string_view host);

}  // namespace zepa::os
