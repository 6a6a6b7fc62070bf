// A byte stream over memory: reads hand out the queued input in chunks of at most `chunk`
// bytes and then say WouldBlock (or Closed once `end` is set); writes are kept, at most
// `room` bytes in all before they say WouldBlock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "os/stream.hpp"

namespace zepa::test {

class MemoryStream final : public os::ByteStream {
 public:
  std::vector<std::uint8_t> input;
  std::size_t read_at = 0;
  std::size_t chunk = std::numeric_limits<std::size_t>::max();
  bool end = false;
  std::vector<std::uint8_t> output;
  std::size_t room = std::numeric_limits<std::size_t>::max();

  Result<os::Transfer> read(std::span<std::uint8_t> buffer) override {
    const std::size_t size = std::min({buffer.size(), input.size() - read_at, chunk});
    if (size == 0) return os::Transfer{end ? os::Transfer::Outcome::Closed : os::Transfer::Outcome::WouldBlock, 0};
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(read_at), size, buffer.begin());
    read_at += size;
    return os::Transfer{os::Transfer::Outcome::Done, size};
  }
  Result<os::Transfer> write(std::span<const std::uint8_t> bytes) override {
    const std::size_t size = std::min(bytes.size(), room - std::min(room, output.size()));
    if (size == 0) return os::Transfer{os::Transfer::Outcome::WouldBlock, 0};
    output.insert(output.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return os::Transfer{os::Transfer::Outcome::Done, size};
  }
  Result<bool> flush() override { return true; }
  const os::TcpStream& tcp() const override { return tcp_; }
  Status set_nonblocking() override { return ok(); }

 private:
  os::TcpStream tcp_;
};

}  // namespace zepa::test
