// The encrypted, framed channel to the cloud server: a client handshake on a connected TCP
// stream, then one sealed UTF-8 text per frame in each direction. The server is proven only
// implicitly: only the holder of the configured key's private half can answer a request.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/socket.hpp"

namespace zepa::wire {

inline constexpr std::string_view HELLO_MAGIC = "ZEP1";
inline constexpr std::size_t PUBLIC_KEY_SIZE = 32;
inline constexpr std::size_t HELLO_SIZE = 4 + PUBLIC_KEY_SIZE;
inline constexpr std::size_t FRAME_PREFIX_SIZE = 4;  // body length, little-endian
inline constexpr std::uint32_t MAX_FRAME_BODY = 262144;
// A whole frame write gives up after this, so a server that stops reading cannot hold the
// sender for good.
inline constexpr std::chrono::seconds FRAME_WRITE_LIMIT{15};

using Key = std::array<std::uint8_t, 32>;

struct Shared;  // the socket and the stop signal both halves hold

// The sending half. One thread at a time. Dropping it shuts the socket down and ends the
// receiver's wait; the key is wiped.
class Sender {
 public:
  Sender(std::shared_ptr<Shared> shared, const Key& key);
  Sender(Sender&&) noexcept;
  Sender& operator=(Sender&&) noexcept;
  ~Sender();

  // Seals `text` as one frame and writes it whole within FRAME_WRITE_LIMIT. The counter
  // advances even when the write fails; after a failure the channel is finished.
  Status send(std::string_view text);

 private:
  void stop();
  std::shared_ptr<Shared> shared_;
  Key key_{};
  std::uint64_t counter_ = 0;
};

// The receiving half, owned by the reader thread. The socket is closed once both halves are gone.
class Receiver {
 public:
  Receiver(std::shared_ptr<Shared> shared, const Key& key);
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver();

  // Blocks until one whole frame has arrived or the sender was dropped. Errors: "failed to
  // fill whole buffer" (end of stream), "frame too large", "forged or corrupted frame", "not
  // text", or the system's; after any of them the channel is finished.
  Result<std::string> recv();

 private:
  std::shared_ptr<Shared> shared_;
  Key key_{};
  std::uint64_t counter_ = 0;
};

struct Channel {
  Sender sender;
  Receiver receiver;
};

// The client handshake on `stream` under its current receive time-out, which bounds the wait
// for the server's answer and is cleared on success. On failure the stream is closed.
Result<Channel> connect(os::TcpStream stream, const Key& server_key);

// Overwrites `bytes` in a way the compiler keeps.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace zepa::wire
