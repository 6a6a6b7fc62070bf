/*
 * Builds and reads the relay's datagrams, puts requests to the relay and opens a host's room.
 * relay_host_room resolves the relay, registers with ask, then moves the same socket into a
 * detached thread that runs run_room. The returned RelayRoom shares only an atomic stop flag with
 * that thread, so destroying it signals the thread without waiting for it.
 */
#include "link/relay.hpp"

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "core/wire.hpp"
#include "link/room.hpp"
#include "link/texts.hpp"
#include "os/lookup.hpp"
#include "os/random.hpp"
#include "proto/config.hpp"
#include "proto/socket.hpp"

namespace zepa::link {
namespace {

// The part both requests share: kind at byte 0, magic at 1 to 4, room at 5 to 20. That is a whole
// join of 21 bytes; in a registration bytes 21 to 36 stay zero until the token is copied in. N
// must be at least 21.
template <std::size_t N>
std::array<std::uint8_t, N> request(RelayKind kind, const RoomId& room) {
  std::array<std::uint8_t, N> out{};
  out[0] = static_cast<std::uint8_t>(kind);
  std::copy(RELAY_MAGIC.begin(), RELAY_MAGIC.end(), out.begin() + 1);
  std::copy(room.begin(), room.end(), out.begin() + ROOM_OFFSET);
  return out;
}

}  // namespace

std::array<std::uint8_t, REGISTER_SIZE> register_datagram(const RoomId& room, const Token& token) {
  auto out = request<REGISTER_SIZE>(RelayKind::Register, room);
  std::copy(token.begin(), token.end(), out.begin() + TOKEN_OFFSET);
  return out;
}

std::array<std::uint8_t, JOIN_SIZE> join_datagram(const RoomId& room) { return request<JOIN_SIZE>(RelayKind::Join, room); }

std::optional<HostData> host_data(std::span<const std::uint8_t> datagram) {
  // A bare 5-byte header is refused, so the payload has at least one byte. It points into
  // `datagram` and is valid only while that buffer is unchanged.
  if (datagram.size() <= HOST_DATA_HEADER || datagram[0] != static_cast<std::uint8_t>(RelayKind::Data)) {
    return std::nullopt;
  }
  return HostData{wire::get<std::uint32_t>(datagram, 1), datagram.subspan(HOST_DATA_HEADER)};
}

// `out` must hold at least the 5 header bytes; the payload behind them is not touched.
void put_host_header(std::span<std::uint8_t> out, std::uint32_t guest) {
  out[0] = static_cast<std::uint8_t>(RelayKind::Data);
  wire::put<std::uint32_t>(out, 1, guest);
}

Result<os::Ipv4> relay_addr(std::string_view relay) {
  const std::size_t colon = relay.rfind(':');
  const std::string_view host = colon == std::string_view::npos ? relay : relay.substr(0, colon);
  const auto port = colon == std::string_view::npos ? std::optional<std::uint16_t>(DEFAULT_RELAY_PORT)
                                                    : text::parse_u16(relay.substr(colon + 1));
  // A port that does not parse skips the lookup and fails with the same message as an unknown
  // host.
  const auto address = port ? os::resolve_ipv4(host) : std::nullopt;
  if (!address) return fail(server_unknown(relay));
  return os::Ipv4{*address, *port};
}

Result<os::UdpSocket> roomy_udp(os::Ipv4 address) { return proto::bound_socket(os::with_port(address, 0)); }

bool ask(const os::UdpSocket& socket, const os::Ipv4& relay, std::span<const std::uint8_t> datagram, int tries) {
  std::array<std::uint8_t, ANSWER_BUFFER> answer{};
  for (int i = 0; i < tries; ++i) {
    (void)os::send_to(socket, datagram, relay);
    // One deadline for each send: datagrams from other senders use up the time left instead of
    // restarting the wait.
    const auto deadline = os::MonotonicClock::now() + ANSWER_WAIT;
    for (;;) {
      // Rounded up, so 0.3 ms left becomes 1 ms and not 0, which sockets commonly take as no time
      // limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - os::MonotonicClock::now());
      if (left.count() <= 0) break;
      (void)os::set_receive_timeout(socket, left);
      const auto got = os::recv_from(socket, answer);
      // A time-out and a receive error both end this try, and the next one sends again.
      if (!got || got->outcome != os::Received::Outcome::Datagram) break;
      if (!(got->from == relay)) continue;
      return got->size > 0 && answer[0] == static_cast<std::uint8_t>(RelayKind::Accepted);
    }
  }
  return false;
}

RelayRoom& RelayRoom::operator=(RelayRoom&& other) noexcept {
  if (this != &other) {
    // The room being replaced must be told to stop here, or its thread would run on with nobody
    // holding its flag. The move leaves other.stop_ null, so the destructor of `other` does not
    // stop the room just taken over.
    if (stop_) stop_->store(true);
    relay_ = std::move(other.relay_);
    stop_ = std::move(other.stop_);
    id_ = other.id_;
  }
  return *this;
}

RelayRoom::~RelayRoom() {
  if (stop_) stop_->store(true);
}

Result<RelayRoom> relay_host_room(std::string_view relay, const RoomId& room) {
  const auto address = relay_addr(relay);
  if (!address) return fail(address.error());
  auto socket = roomy_udp(os::ANY_ADDRESS);
  if (!socket) return fail(socket.error().message);
  // Drawn once per room: the thread repeats this same registration, token included.
  Token token{};
  os::random_fill(token);
  const auto registration = register_datagram(room, token);
  if (!ask(*socket, *address, registration, REGISTER_TRIES)) return fail(relay_silent(relay));

  // Shared ownership, since the handle may be destroyed while the thread still reads the flag.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The thread owns its clock: it may outlive the statics of a process that is ending.
  std::thread([socket = std::move(*socket), relay = *address, registration, stop]() mutable {
    const os::SystemClock clock;
    run_room(HostRoom(HostRoom::Parts{std::move(socket), relay, registration, proto::port(), clock}), *stop);
  }).detach();
  return RelayRoom(std::string(relay), stop, room);
}

}  // namespace zepa::link
