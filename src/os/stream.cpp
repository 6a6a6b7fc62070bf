/*
 * Serves an unencrypted connection through the ByteStream interface by passing reads and writes
 * straight to the socket functions. Nothing is buffered in between, so flush has nothing to send.
 */
#include "os/stream.hpp"

namespace zepa::os {
namespace {

class PlainStream final : public ByteStream {
 public:
  explicit PlainStream(TcpStream tcp) : tcp_(std::move(tcp)) {}
  Result<Transfer> read(std::span<std::uint8_t> buffer) override { return tcp_read(tcp_, buffer); }
  Result<Transfer> write(std::span<const std::uint8_t> bytes) override { return tcp_write(tcp_, bytes); }
  Result<bool> flush() override { return true; }
  const TcpStream& tcp() const override { return tcp_; }
  // The os:: is needed: without it the name would find this member.
  Status set_nonblocking() override { return os::set_nonblocking(tcp_); }

 private:
  TcpStream tcp_;
};

}  // namespace

std::unique_ptr<ByteStream> plain_stream(TcpStream tcp) { return std::make_unique<PlainStream>(std::move(tcp)); }

}  // namespace zepa::os
