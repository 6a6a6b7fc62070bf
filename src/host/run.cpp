// The `host` command: start-up, then the session loop for the life of the process.
#include <fmt/format.h>

#include <thread>

#include "host/lines.hpp"
#include "host/mod.hpp"
#include "host/session/rules.hpp"
#include "host/session/session.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "proto/config.hpp"
#include "proto/link.hpp"
#include "proto/socket.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"

namespace zepa::host {
namespace {

// Bounds each wait for a datagram, so a silent network still returns control to the session loop.
constexpr auto RECEIVE_TIMEOUT = std::chrono::milliseconds(100);

class SocketPort final : public Port {
 public:
  explicit SocketPort(os::UdpSocket socket) : socket_(std::move(socket)) {}

  std::optional<Received> receive(std::span<std::uint8_t> buffer) override {
    Result<os::Received> got = os::recv_from(socket_, buffer);
    // A socket error, a timeout and an empty datagram all look the same to the session: nothing
    // arrived.
    if (!got || got->outcome != os::Received::Outcome::Datagram || got->size == 0) return std::nullopt;
    return Received{got->size, got->from};
  }

  void send(const os::Ipv4& to, std::span<const std::uint8_t> bytes) override {
    (void)os::send_to(socket_, bytes, to);
  }

  Result<std::shared_ptr<proto::Link>> make_link(const os::Ipv4& peer, const Key& session_key) override {
    // Each link owns a duplicate of the socket, so it sends from the same port while this object
    // keeps its own handle. If duplication fails, admission stops before a stream is started.
    Result<os::UdpSocket> copy = os::duplicate(socket_);
    if (!copy) return fail(copy.error());
    return std::make_shared<proto::Link>(std::move(copy).value(), peer, session_key, proto::Role::Host);
  }

 private:
  os::UdpSocket socket_;
};

// The id is kept in a file so that it stays the same across restarts; a missing or unparsable file
// leads to a new one.
std::uint64_t host_id() {
  const std::string path = proto::config_file("host_id.txt");
  if (Result<std::string> text = os::read_file(path))
    if (const std::optional<std::uint64_t> id = parse_host_id(*text)) return *id;
  // Setting the lowest bit keeps the id from being zero: a draw of 0 becomes 1, and 6 becomes 7.
  // If the write fails, the id holds for this run only.
  const std::uint64_t id = proto::random_u64() | 1;
  (void)os::write_file_atomic(path, std::to_string(id));
  return id;
}

}  // namespace

Status run() {
  const std::uint16_t port = proto::port();
  // The port is taken first, so a failure returns before the id file, the threads or the platform
  // are touched.
  Result<os::UdpSocket> socket = proto::make_socket(port);
  if (!socket)
    return fail(fmt::format("cannot open UDP port {}: {} (is ZEPA host already running?)", port,
                            os::system_text(socket.error())));
  (void)os::set_receive_timeout(*socket, RECEIVE_TIMEOUT);

  const settings::Settings settings = settings::Settings::load();
  // Unlike the host id, the PIN is drawn anew at each start.
  Identity identity{host_name(settings.get("name"), os::get_env_text("COMPUTERNAME")), host_id(),
                    pin_from(proto::random_u64())};
  const std::string share_exe = settings.get("share_exe");

  // Shared ownership keeps the channel alive for the clipboard callback and the detached reader,
  // whichever lasts longest.
  const auto commands = std::make_shared<CommandChannel>();
  std::unique_ptr<Platform> platform = make_platform();
  // This runs on the watcher's thread, so it only queues a command and leaves session state alone.
  platform->watch_clipboard([commands] { (void)commands->send(Command{Command::ClipboardChanged{}}); });
  std::thread([commands] { read_commands(*commands, os::read_stdin_line); }).detach();

  say(fmt::format("ZEPA host \"{}\" is ready.\n", identity.name));
  if (const std::optional<std::string> ip = local_ip()) say(fmt::format("  Address : {}:{}\n", *ip, port));
  announce_pin(identity.name, identity.pin);
  say(fmt::format("  Sharing : {}\n", share_exe.empty() ? "the whole screen" : share_exe));
  say("Waiting for players on the same network...  (Ctrl+C to stop)\n");

  // The socket moves into the port here and must not be used through the local variable
  // afterwards.
  SocketPort session_port(std::move(socket).value());
  const os::SystemClock clock;
  Session session({session_port, *platform, clock, commands, std::move(identity), share_exe});
  // The loop has no exit, so run returns only when start-up fails.
  for (;;) session.turn();
}

}  // namespace zepa::host
