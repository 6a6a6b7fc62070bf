// The host's session loop: the room of guests, join requests, the owner's decisions and the
// pairing keys held in memory. Everything here belongs to the loop's thread; other threads
// reach it through the command channel, the pipeline's shared record and the Fanout.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/command.hpp"
#include "host/media/guest_media.hpp"
#include "host/stream/pipeline.hpp"
#include "host/platform.hpp"
#include "link/hosted.hpp"
#include "link/relay.hpp"
#include "os/clock.hpp"
#include "os/socket.hpp"
#include "proto/keys.hpp"
#include "proto/packets.hpp"

namespace zepa::proto {
class Link;
}

namespace zepa::host {

using Key = std::array<std::uint8_t, 32>;
using Time = os::MonotonicClock::time_point;

// The session socket as the loop sees it; a scripted one in tests.
class Port {
 public:
  struct Received {
    std::size_t size = 0;
    os::Ipv4 from;
  };
  virtual ~Port() = default;
  // One datagram within the receive time-out; nothing on a time-out, an error, an empty or an
  // oversized datagram.
  virtual std::optional<Received> receive(std::span<std::uint8_t> buffer) = 0;
  // Failures are ignored.
  virtual void send(const os::Ipv4& to, std::span<const std::uint8_t> bytes) = 0;
  // A host-side link to `peer` that sends from its own duplicate of the session socket.
  virtual Result<std::shared_ptr<proto::Link>> make_link(const os::Ipv4& peer, const Key& session_key) = 0;
};

struct Guest {
  std::string name;
  std::unique_ptr<GuestInput> input;
  Time last_heard{};
  std::shared_ptr<proto::Link> link;
  os::Ipv4 peer;
  std::uint64_t token = 0;
  proto::NonceBytes nonce{};
  std::array<std::uint8_t, 32> config{};
  Key proof{};  // the pairing key that proved the admitting Hello
  Key session_key{};
  // An authentic sealed packet came from `peer`. Until then `peer` is only where the admitting
  // Hello came from, which anyone may have copied.
  bool confirmed = false;
  std::uint64_t last_counter = 0;
  std::uint32_t wanted_kbps = 0;
  std::uint32_t last_clip_id = 0;
  GuestMic mic;
  bool kb = false, mouse = false, pad = true, kbm = false;
};

// The running pipeline's current frame-to-screen mapping; invalid without one.
stream::Mapping mapping_of(const std::optional<Pipeline>& pipeline);

struct Room {
  std::vector<Guest> guests;
  std::optional<Pipeline> pipeline;
  std::unique_ptr<ScreenHold> screen;
  std::shared_ptr<stream::Fanout> fanout = std::make_shared<stream::Fanout>();
  std::unique_ptr<display::ModeChange> mode;

  // Takes guest `index` out, releases its input, says goodbye and, when the room is empty,
  // stops the stream and undoes the screen adjustments ("@ended").
  void leave(std::size_t index, std::string_view reason);
  // First in list order; the index or nothing.
  std::optional<std::size_t> find_token(std::uint64_t token) const;
  std::optional<std::size_t> find_peer(const os::Ipv4& peer) const;
};

struct Identity {
  std::string name;
  std::uint64_t host_id = 0;
  std::uint32_t pin = 0;
};

// Fixed limits of the loop.
constexpr std::size_t RECEIVE_BUFFER = 2048;
constexpr std::size_t MAX_GUESTS = 4;
constexpr std::size_t MAX_CLOUD_ROOMS = 8;
constexpr auto CLOUD_KEY_LIFE = std::chrono::seconds(600);

// Opens a relay room for a cloud guest (link::relay_host_room; a stand-in in tests).
using OpenRoom = std::function<Result<link::RelayRoom>(std::string_view relay, const link::RoomId& room)>;
// Starts the internet-link thread, which sends one LinkResult on the channel (a stand-in in
// tests).
using StartLink = std::function<void(std::shared_ptr<CommandChannel> commands)>;
// The real one: loads the settings when it runs and calls link::host with relay_server.
void start_link_thread(std::shared_ptr<CommandChannel> commands);

class Session {
 public:
  struct Parts {
    Port& port;
    Platform& platform;
    const os::Clock& clock;
    std::shared_ptr<CommandChannel> commands;
    Identity identity;
    std::string share_exe;  // the initial share target (window handle 0)
    PipelineBodies bodies = pipeline_bodies();
    OpenRoom open_room = link::relay_host_room;
    StartLink start_link = start_link_thread;
  };
  explicit Session(Parts parts);

  // One turn: commands, timers, housekeeping, then at most one datagram.
  void turn();

  // Pieces of a turn, reachable from tests.
  void handle(Command command);
  void dispatch(std::span<std::uint8_t> datagram, const os::Ipv4& from);

  const Room& room() const { return room_; }
  const std::optional<link::Hosted>& current_link() const { return link_; }
  const Identity& identity() const { return identity_; }

 private:
  struct Request {
    Time seen{};
  };
  struct Decision {
    bool accepted = false;
    Time at{};
  };
  struct PendingKey {
    Key key{};
    bool remote = false;  // came through the internet link, never a PIN pairing
    Time made{};
  };
  // A pairing key the cloud service brokered; held in memory only.
  struct CloudKey {
    Key key{};
    bool own = false;  // the owner's own device
    std::string from;
    Time since{};
  };
  struct Proof {
    Key key{};
    bool own_cloud = false;  // the owner's own device, proved by its cloud key
  };

  void expire(Time now);
  void statistics(Time now);
  void recompute_rate();
  void set_permissions(std::uint64_t token, std::optional<bool> kb, std::optional<bool> mouse, std::optional<bool> pad);
  void clipboard_changed();

  void discover(const os::Ipv4& from);
  void pair(const proto::PairRequest& request, const os::Ipv4& from);
  void hello(const proto::Hello& hello, const os::Ipv4& from);
  // The admitting Hello of a guest again: its Config once more.
  bool repeat(const proto::Hello& hello, const os::Ipv4& from);
  // The key that proves the Hello, with the bookkeeping of a pairing it confirms.
  std::optional<Key> prove(const proto::Hello& hello, const os::Ipv4& from);
  void confirm_pairing(std::uint64_t token, const Key& key, const os::Ipv4& from);
  // A proved Hello: admitted, refused, or a join request for the owner.
  void join(const proto::Hello& hello, const os::Ipv4& from, const Proof& proof, const std::string& name);
  void admit(const proto::Hello& hello, const os::Ipv4& from, const Proof& proof, const std::string& name);
  // The running stream kept, or restarted for a guest that cannot decode it; else a new one.
  // Whose display wish sets up a new stream's screen: the settings, the Hello's bits, or the
  // bits of the owner's own device (which mean "match" when they name nothing).
  enum class ScreenWish { Settings, Guest, OwnDevice };
  void stream_for(const proto::Hello& hello, const std::string& name, ScreenWish wish);
  void prepare_screen(const stream::StreamParams& params, ScreenWish wish, std::uint8_t flags);
  void cloud(const Command::Cloud& command);
  void link_on();
  void link_off();
  void link_result(Command::LinkResult& result);
  // Every guest that came through a relay room or the bridge leaves.
  void remote_guests_leave(std::string_view reason);
  const CloudKey* cloud_key(const proto::Hello& hello) const;
  void sealed(std::size_t index, std::span<std::uint8_t> datagram);
  // The unconfirmed guest whose player sent this authentic datagram from `from`, moved there.
  std::optional<std::size_t> relocate(std::span<const std::uint8_t> datagram, const os::Ipv4& from);
  void answer(const os::Ipv4& to, proto::ConfigStatus status);
  void renew_pin();
  void wrong_pin();

  Port& port_;
  Platform& platform_;
  const os::Clock& clock_;
  std::shared_ptr<CommandChannel> commands_;
  Identity identity_;
  PipelineBodies bodies_;

  Room room_;
  std::map<std::uint64_t, Request> requests_;
  std::map<std::uint64_t, Decision> decisions_;
  std::map<std::uint64_t, PendingKey> pending_keys_;
  std::map<std::uint64_t, Key> link_keys_;
  std::vector<CloudKey> cloud_keys_;
  std::deque<link::RelayRoom> relay_rooms_;  // oldest first
  OpenRoom open_room_;
  StartLink start_link_;
  std::optional<link::Hosted> link_;
  bool link_busy_ = false;
  proto::KeyMap paired_;
  std::map<std::uint64_t, std::deque<proto::NonceBytes>> used_nonces_;
  std::string share_exe_;
  std::int64_t share_hwnd_ = 0;
  std::uint32_t wrong_pins_ = 0;
  std::optional<Time> pin_quiet_until_;
  std::uint32_t clip_id_ = 0;
  Time stats_at_{};
};

// Relay rooms and the browser bridge hand over remote guests' datagrams from 127.0.0.2.
bool is_remote(const os::Ipv4& address);

// This PC's address on its local network, as the system would route to it; nothing when none.
std::optional<std::string> local_ip();
// The same as an address (port 0); each build asks its own system.
std::optional<os::Ipv4> route_address();
// The PIN line and a fresh "@host" line.
void announce_pin(std::string_view name, std::uint32_t pin);

}  // namespace zepa::host
