// The whole life of a player process: target, stream parameters, handshake, the encrypted
// link, the window and its threads, and the goodbye.
#include "client/input/input.hpp"
#include "client/input/pad.hpp"
#include "client/media/clip_share.hpp"
#include "client/media/host_extras.hpp"
#include "client/media/mic.hpp"
#include "client/mod.hpp"
#include "client/params.hpp"
#include "client/receive/receive.hpp"
#include "client/screen.hpp"
#include "client/session/discover.hpp"
#include "client/session/handshake.hpp"
#include "client/session/invite_route.hpp"
#include "client/session/prompt.hpp"
#include "client/session/session_io.hpp"
#include "client/session/target.hpp"
#include "client/status.hpp"
#include "client/video/caps.hpp"
#include "client/window/window.hpp"
#include "link/invite.hpp"
#include "link/pump.hpp"
#include "link/tunnel.hpp"
#include "os/clock.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/lookup.hpp"
#include "proto/config.hpp"
#include "proto/keys.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/socket.hpp"
#include "proto/token.hpp"
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zepa::client {
namespace {

// Datagrams can get lost, so the goodbye is repeated; one that arrives is enough.
constexpr int BYES = 3;

// Only a host found by searching has a discovered_id; a typed address or an invite leaves it
// empty, and the stored keys are then consulted without one.
struct Target {
  os::Ipv4 address;
  std::optional<std::uint64_t> discovered_id;
  bool invite = false;
};

// An invite also brings its keys into the options.
Result<Target> find_target(const os::UdpSocket& socket, Options& options) {
  if (options.target) {
    // The invite form is tried first; text that does not parse as one is read as a host with an
    // optional port.
    if (const auto invite = link::parse(*options.target)) {
      take_invite_keys(*invite, options);
      auto route = invite_route(*invite, link::dial_relay, link::dial);
      if (!route) return fail(route.error());
      return Target{*route, std::nullopt, true};
    }
    const auto split = split_target(*options.target, proto::port());
    // A malformed target and a name that does not resolve both end in the same bad-address
    // message.
    const auto address = split ? os::resolve_ipv4(split->host) : std::nullopt;
    if (!address) return fail(status::bad_address(*options.target));
    return Target{os::Ipv4{*address, split->port}, std::nullopt, false};
  }

  (void)status::say(status::SEARCHING);
  const std::vector<FoundHost> hosts = discover(socket);
  if (hosts.empty()) return fail(std::string(status::NO_HOST_FOUND));
  // Counts from 1 like the printed list, hence the -1 when indexing below. With a single host
  // there is no question and 1 stands.
  std::size_t picked = 1;
  if (hosts.size() > 1) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      (void)status::say(status::choice(i + 1, hosts[i].name, hosts[i].address.address_text()));
    }
    picked = pick_host(prompt(status::WHICH_PC), hosts.size());
  }
  const FoundHost& host = hosts[picked - 1];
  (void)status::say(status::found(host.name, host.address.address_text()));
  return Target{host.address, host.host_id, false};
}

// What the handshake settled: where the host is, the stream it agreed to and the link to it.
struct Session {
  Target target;
  Stream stream;
  Answer config;
  std::shared_ptr<proto::Link> link;
  // Writes the accepted key to hosts.txt; empty when it is not to be stored.
  std::function<void()> store_key;
};

// Target, stream parameters, pairing key and handshake, up to the encrypted link.
Result<Session> connect(const os::UdpSocket& socket, Options& options) {
  // Must run before the options are read further down: an invite puts its keys into them, and both
  // the key choice and the handshake use those.
  auto target = find_target(socket, options);
  if (!target) return fail(target.error());

  const Codec codec = choose_codec(options.h264_only, options.full_color, hevc_decodes, full_chroma_decodes);
  if (codec.full_color_dropped) (void)status::say(status::NO_FULL_COLOUR);
  const Stream stream = choose_stream(options, screen_metrics(), codec, target->invite);

  proto::KeyMap stored = proto::load_keys("hosts.txt");
  const KeyChoice key =
      choose_key(options.preset_key, target->discovered_id, stored, invite_code_key(options.invite_code));

  // The token is read once: every Hello and the pairing must name the same device.
  const std::uint64_t token = client_token();
  // Stays in use after the handshake: its nonce goes into the session key below.
  SocketHandshake io(socket, target->address, token, player_name(), hello_request(stream, options.fit));
  HandshakeStart start;
  start.target = target->address.text();
  start.preset_key = options.preset_key;
  start.key = key.key;
  start.key_known = key.known;
  start.invite_code = options.invite_code;
  start.pin = options.pin;
  start.no_prompt = options.no_prompt;
  // A copy, because the original map is moved into store_key at the end.
  start.stored = stored;
  auto accepted = handshake(start, io);
  if (!accepted) return fail(accepted.error());
  const Answer& config = accepted->config;

  // The link gets a socket of its own, since the original is later moved into the receive thread,
  // which closes it when its loop ends.
  auto link_socket = os::duplicate(socket);
  if (!link_socket) return fail(os::system_text(link_socket.error()));
  // The session key mixes the accepted key with a nonce from each side, so the stored pairing key
  // is not itself the key of the link.
  auto link = std::make_shared<proto::Link>(std::move(*link_socket), target->address,
                                            proto::session_key(accepted->key, io.nonce(), config.host_nonce),
                                            proto::Role::Player);

  // The host's id is compared here because it comes with the answer. By then the host has
  // completed a handshake, which is why it has to be told goodbye before this fails.
  if (own_host_id() == config.host_id) {
    // The plain Bye is what the host expects; the sealed one makes sure it does not keep a
    // guest that never comes.
    const std::array<std::uint8_t, 1> bye{static_cast<std::uint8_t>(proto::PacketKind::Bye)};
    (void)os::send_to(socket, bye, target->address);
    (void)link->send(proto::PacketKind::Bye, {});
    (void)status::say(status::SAMEPC);
    return fail(std::string(status::SAME_PC));
  }

  Session session{*target, stream, config, std::move(link), {}};
  if (accepted->store) {
    // Nothing is written yet: the receive loop calls this through key_proven after the first
    // packet that opens. The whole map is captured, so hosts already stored are saved along with
    // the new key, and the lambda is mutable because it changes its own copy.
    session.store_key = [stored = std::move(stored), id = config.host_id, key = accepted->key]() mutable {
      stored[id] = key;
      proto::save_keys("hosts.txt", stored);
    };
  }
  return session;
}

std::optional<std::uintptr_t> system_cursor(const CursorImage& image) {
  const std::uintptr_t made =
      window::make_cursor(image.bgra, static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                          static_cast<std::int32_t>(image.hot_x), static_cast<std::int32_t>(image.hot_y));
  // A zero handle means that no cursor was made, and becomes an empty result for the caller.
  if (made == 0) return std::nullopt;
  return made;
}

// An option of 0 means that no letter was chosen, so the default applies.
char letter(std::uint8_t option, char fallback) { return option != 0 ? static_cast<char>(option) : fallback; }

window::Params window_params(const Options& options, const Answer& config) {
  window::Params params;
  params.picture_width = config.width;
  params.picture_height = config.height;
  params.fullscreen = options.fullscreen;
  params.key_quit = letter(options.key_quit, 'Q');
  params.key_full = letter(options.key_full, 'F');
  params.key_mouse = letter(options.key_mouse, 'M');
  params.key_screen = letter(options.key_screen, 'S');
  params.key_lock = letter(options.key_lock, 'Z');
  params.overlay = options.overlay;
  // ZEPA_TEST_KEYS switches the hook on by being set, whatever its value, even with
  // no_capture_keys or view_only.
  params.hook = (!options.no_capture_keys && !options.view_only) || os::get_env("ZEPA_TEST_KEYS").has_value();
  return params;
}

Notify notify_window(window::Handle handle) {
  // The handle is captured by value, so the function can be copied into the receive thread. It
  // only posts messages; the window's own thread does the work.
  return [handle](Notice notice) {
    switch (notice) {
      case Notice::Texts:
        window::post(handle, window::Message::Title);
        break;
      case Notice::Cursor:
        window::post(handle, window::Message::Cursor);
        break;
      case Notice::Close:
        window::post(handle, window::Message::Close);
        break;
    }
  };
}

// The session's threads while the window runs: started together, and after the window is gone
// told to stop, the host told goodbye, and joined.
class Workers {
 public:
  Workers(os::UdpSocket socket, const Session& session, const Options& options, window::Handle window,
          EventChannel& events)
      : link_(session.link),
        events_(events),
        pads_(system_pads()),
        send_(send_through(link_)),
        extras_(window, session.config.width, session.config.height, options.no_rumble ? nullptr : &pads_,
                system_cursor,
                [](std::uint32_t rate) { return sound::AudioOut::open(rate); }) {
    const bool invite = session.target.invite;
    const bool clipboard_on = wants_clipboard(options, invite);
    const auto close_window = [window] { window::post(window, window::Message::Close); };

    ReceiveInputs inputs;
    // From here the receive thread owns the socket; other threads send through the link, which has
    // its own duplicate.
    inputs.socket = std::move(socket);
    inputs.link = link_;
    inputs.window = window.value;
    inputs.notify = notify_window(window);
    // The size and frame rate come from the host's answer, not from what the player asked for.
    inputs.width = session.config.width;
    inputs.height = session.config.height;
    inputs.frame_rate = session.config.fps;
    inputs.sound_on = !options.no_audio;
    inputs.rumble_on = !options.no_rumble;
    inputs.clipboard_on = clipboard_on;
    // With a fixed bitrate this stays empty and the receive loop sends no bitrate requests.
    // Otherwise the control starts from the session's bitrate.
    if (!options.fixed_bitrate) inputs.rate_control.emplace(session.stream.mbps, os::MonotonicClock::now());
    inputs.stop = stop_;
    // A plain pointer into this object, valid for the thread's whole life because the destructor
    // joins the receiver before extras_ is destroyed.
    inputs.extras = &extras_;
    inputs.key_proven = session.store_key;
    // Started last, once every field is filled in: the inputs are moved into the thread and cannot
    // be changed from here afterwards.
    receiver_ = std::thread(receive_thread, std::move(inputs));

    // Captures `this`, as the gamepad thread does, so both rely on the destructor's joins. It runs
    // in view-only mode too, with the flag passed along.
    input_ = std::thread([this, view_only = options.view_only] { input_loop(send_, events_, view_only); });
    if (clipboard_on) share_clipboard(send_);
    // Left without a thread when the microphone is not wanted, so the destructor has to test it
    // before joining.
    if (wants_microphone(options, invite)) microphone_ = start_microphone(stop_, send_);

    // Always running: it also sends the time pings.
    PadOptions pad_options;
    // A host on this PC would see its own virtual pads come back as a player's.
    pad_options.enabled = !options.view_only && !options.no_gamepad &&
                          !host_on_this_pc(session.target.address, invite, local_ips());
    pad_options.quit_mask = options.quit_combo;
    pad_options.quit_hold_ms = options.quit_hold;
    pad_options.swap_ab = options.swap_ab;
    pad_options.swap_xy = options.swap_xy;
    gamepad_ = std::thread([this, close_window, pad_options] {
      const os::SystemClock clock;
      pad_loop(send_, *stop_, close_window, pad_options, pads_, clock);
    });

    if (options.exit_after != 0) {
      // Detached, so it may outlive this object: it captures only the window handle and the number
      // of seconds, never `this`.
      std::thread([close_window, seconds = options.exit_after] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        close_window();
      }).detach();
    }
  }

  // Running threads hold pointers to this very object, so a copy could not take them over.
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The order matters. The stop flag goes up first, so a Bye from the host now counts as a clean
  // end, and the receive loop notices the flag within its 100 ms timeout. The goodbyes go out
  // while the link is still held, and the event channel is closed before its thread is joined.
  ~Workers() {
    stop_->exchange(true);
    for (int i = 0; i < BYES; ++i) (void)link_->send(proto::PacketKind::Bye, {});
    events_.close();
    receiver_.join();
    input_.join();
    gamepad_.join();
    if (microphone_.joinable()) microphone_.join();
    // Comes after the joins: a rumble packet handled by the receive thread could otherwise start
    // the motors again.
    stop_rumble(pads_);
  }

 private:
  std::shared_ptr<proto::Link> link_;
  EventChannel& events_;
  PadSource& pads_;
  // Built from link_, so it must be declared after it; members are initialised in this order.
  const SendPacket send_;
  HostExtras extras_;
  // Shared with the receive and microphone threads; it exists before the constructor's body starts
  // any of them.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread receiver_, input_, gamepad_, microphone_;
};

}  // namespace

Status run(Options options) {
  init_com();

  auto socket = proto::make_socket(0);
  if (!socket) return fail(status::no_socket(os::system_text(socket.error())));
  // Borrows the socket for the search and the handshake; ownership passes to the workers only once
  // a window exists.
  auto session = connect(*socket, options);
  if (!session) return fail(session.error());
  const Answer& config = session->config;

  (void)status::say(status::banner(config.width, config.height, config.fps, session->stream.mbps));
  (void)status::say(status::connected(config.width, config.height, config.fps, session->stream.mbps));
  window::Params params = window_params(options, config);
  (void)status::say(
      status::hotkeys(params.key_quit, params.key_full, params.key_mouse, params.key_screen, params.key_lock));

  // Declared before the window and the workers because both refer to it, so it outlives them.
  EventChannel events;
  params.events = &events;
  auto window = window::create(params);
  if (!window) return fail(status::no_window(os::system_text(window.error())));

  {
    // The inner scope makes the destructor stop and join the threads as soon as pump() returns,
    // while `events` and the session still exist.
    const Workers workers(std::move(*socket), *session, options, *window, events);
    window::pump();
  }
  return ok();
}

}  // namespace zepa::client
