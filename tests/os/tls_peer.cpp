// tls_peer PORT NAME: connects to 127.0.0.1:PORT, makes the TLS handshake for NAME, sends
// "ping", reads to the end of the stream and prints "ok <what came back>" or the message.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/text.hpp"
#include "os/stream.hpp"

int main(int argc, char** argv) {
  using namespace zepa;
  if (argc != 3) return 2;
  const auto port = text::parse_u16(argv[1]);
  if (!port) return 2;
  const auto fail = [](const std::string& message) {
    std::printf("failed %s\n", message.c_str());
    return 1;
  };
  auto tcp = os::tcp_connect(os::with_port(os::LOOPBACK, *port), std::chrono::milliseconds(3000));
  if (!tcp) return fail(tcp.error().message);
  (void)os::set_timeouts(*tcp, std::chrono::milliseconds(3000));
  auto tls = os::tls_client(std::move(*tcp), argv[2]);
  if (!tls) return fail(tls.error().message);
  const std::string ping = "ping";
  auto sent = (*tls)->write({reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()});
  if (!sent) return fail(sent.error().message);
  std::string back;
  for (;;) {
    std::uint8_t buffer[4096];
    auto got = (*tls)->read(buffer);
    if (!got) return fail(got.error().message);
    if (got->outcome != os::Transfer::Outcome::Done) break;
    back.append(reinterpret_cast<const char*>(buffer), got->size);
  }
  std::printf("ok %s\n", back.c_str());
  return 0;
}
