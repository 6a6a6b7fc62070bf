/*
 * Runs the host as one loop: each turn drains the queued commands, removes what has timed out,
 * reports statistics and then handles at most one datagram. Commands and datagrams change the same
 * room, keys and decisions without a lock, so they must stay on the loop's thread. Values shared
 * with the running stream go through its shared record, as atomics or under a mutex. Guests are
 * removed through Room::leave, which also ends the stream when the last one goes. Work on the
 * internet link runs on its own thread and comes back as a command.
 */
#include "host/session/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "clip/clip.hpp"
#include "host/lines.hpp"
#include "host/session/rules.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"
#include "wire/pair.hpp"

namespace zepa::host {
namespace {

constexpr auto SILENCE = std::chrono::seconds(5);
constexpr auto REQUEST_LIFE = std::chrono::seconds(5);
constexpr auto DECISION_LIFE = std::chrono::seconds(20);
constexpr auto STATS_EVERY = std::chrono::seconds(1);

}  // namespace

// Returns a copy, so the lock is held only while copying and the caller can use the mapping
// freely.
stream::Mapping mapping_of(const std::optional<Pipeline>& pipeline) {
  if (!pipeline) return {};
  std::lock_guard lock(pipeline->shared->mapping_mutex);
  return pipeline->shared->mapping;
}

// Only the address bytes are compared; the port plays no part.
bool is_remote(const os::Ipv4& address) { return address.address == std::array<std::uint8_t, 4>{127, 0, 0, 2}; }

std::optional<std::size_t> Room::find_token(std::uint64_t token) const {
  for (std::size_t i = 0; i < guests.size(); ++i)
    if (guests[i].token == token) return i;
  return std::nullopt;
}

std::optional<std::size_t> Room::find_peer(const os::Ipv4& peer) const {
  for (std::size_t i = 0; i < guests.size(); ++i)
    if (guests[i].peer == peer) return i;
  return std::nullopt;
}

// Indexes behind the removed guest move down by one, so a caller that loops over guests must not
// step past the slot it just emptied. Any reference into the list is invalid afterwards.
void Room::leave(std::size_t index, std::string_view reason) {
  // The mapping is read first, while the pipeline still exists, because releasing the mouse
  // buttons needs it.
  const stream::Mapping mapping = mapping_of(pipeline);
  Guest guest = std::move(guests[index]);
  guests.erase(guests.begin() + static_cast<std::ptrdiff_t>(index));
  guest.input->release_keys();
  guest.input->release_buttons(mapping);
  fanout->remove(guest.link);
  (void)guest.link->send(proto::PacketKind::Bye, {});
  say(fmt::format("[host] {} ({}) left{}\n", guest.name, guest.peer.address_text(), reason));
  say(fmt::format("@left token={}\n", guest.token));
  // Frees the guest's input and its hold on the link now, before the pipeline is stopped, instead
  // of at the end of the function.
  guest = Guest{};
  if (!guests.empty()) return;
  if (pipeline) {
    // The pipeline is taken out of the room before it is stopped, so the room no longer shows one
    // during the stop. The display mode and the screen hold go only after the stream has ended.
    Pipeline stopping = std::move(*pipeline);
    pipeline.reset();
    stop_pipeline(std::move(stopping));
  }
  mode.reset();
  screen.reset();
  say("@ended\n");
}

// port, platform and clock are kept as references and must outlive the session. stats_at_ starts
// at the current time, so the first statistics are due one second later.
Session::Session(Parts parts)
    : port_(parts.port),
      platform_(parts.platform),
      clock_(parts.clock),
      commands_(std::move(parts.commands)),
      identity_(std::move(parts.identity)),
      bodies_(std::move(parts.bodies)),
      open_room_(std::move(parts.open_room)),
      start_link_(std::move(parts.start_link)),
      share_exe_(std::move(parts.share_exe)),
      stats_at_(parts.clock.now()) {}

void Session::turn() {
  while (std::optional<Command> command = commands_->try_receive()) handle(std::move(*command));
  const Time now = clock_.now();
  expire(now);
  // When the stream has stopped by itself, everyone leaves. The last leave also clears the
  // pipeline, so this doesn't run again on the next turn.
  if (room_.pipeline && room_.pipeline->shared->stop.load())
    while (!room_.guests.empty()) room_.leave(room_.guests.size() - 1, " (the stream stopped)");
  statistics(now);
  std::array<std::uint8_t, RECEIVE_BUFFER> buffer;
  const std::optional<Port::Received> received = port_.receive(buffer);
  // dispatch reads the first byte unchecked, so an empty datagram must end here.
  if (!received || received->size == 0) return;
  dispatch(std::span(buffer.data(), received->size), received->from);
}

void Session::expire(Time now) {
  for (bool again = true; again;) {
    // leave shifts the list, so the scan starts over after each removal until a full pass finds
    // nobody silent.
    again = false;
    for (std::size_t i = 0; i < room_.guests.size(); ++i) {
      if (now > room_.guests[i].last_heard && now - room_.guests[i].last_heard > SILENCE) {
        room_.leave(i, " (went silent)");
        again = true;
        break;
      }
    }
  }
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (now >= it->second.seen && now - it->second.seen >= REQUEST_LIFE) {
      say(fmt::format("@resolved token={}\n", it->first));
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
  // Decisions expire without a line, because handle already printed "@resolved" when the owner
  // decided.
  std::erase_if(decisions_, [&](const auto& entry) { return now >= entry.second.at && now - entry.second.at >= DECISION_LIFE; });
}

void Session::statistics(Time now) {
  if (now < stats_at_ || now - stats_at_ < STATS_EVERY) return;
  if (room_.pipeline) {
    stream::Shared& shared = *room_.pipeline->shared;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - stats_at_).count();
    // Whole seconds and the rest are converted separately to keep precision. For 1.5 s, 90 frames
    // give 60 fps and 1875000 bytes give 10.0 Mbit/s.
    const float t = static_cast<float>(elapsed / 1'000'000'000) + static_cast<float>(elapsed % 1'000'000'000) / 1e9f;
    // exchange reads and clears in one step, so frames counted at the same moment fall into the
    // next period and aren't lost.
    const std::uint32_t frames = shared.frames.exchange(0);
    const std::uint64_t bytes = shared.bytes.exchange(0);
    say(fmt::format("@hstats fps={:.0f} mbps={:.1f}\n", static_cast<float>(frames) / t,
                    static_cast<float>(bytes) * 8.0f / 1e6f / t));
    // leave doesn't recompute the rate, so this is where the limit of a guest who has gone is
    // lifted, within about a second.
    recompute_rate();
    const bool remote = std::any_of(room_.guests.begin(), room_.guests.end(),
                                    [](const Guest& g) { return is_remote(g.peer); });
    shared.fec_default.store(remote);
  }
  // Also moved on without a pipeline; otherwise the first report of a new stream would average
  // over the idle time before it.
  stats_at_ = now;
}

void Session::recompute_rate() {
  if (!room_.pipeline) return;
  Pipeline& pipeline = *room_.pipeline;
  std::vector<std::uint32_t> wishes;
  for (const Guest& guest : room_.guests) wishes.push_back(guest.wanted_kbps);
  const std::uint32_t rate = applied_rate(pipeline.params.kbps, wishes);
  // Without a change nothing is stored or printed, which matters because statistics calls this
  // every second. With 20000 as the full rate, wishes of 8000 and 0 apply 8000, and the rate
  // returns to 20000 once the first guest is gone.
  if (rate == pipeline.rate) return;
  pipeline.rate = rate;
  pipeline.shared->new_kbps.store(rate);
  say(fmt::format("@rate kbps={} full={}\n", rate, pipeline.params.kbps));
}

void Session::handle(Command command) {
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The target is remembered in the session even when no stream runs. A running stream gets
        // both fields under one lock, so it can't see a new name with an old window, and retarget
        // is set only after they are in place.
        if constexpr (std::is_same_v<T, Command::Share>) {
          share_exe_ = c.exe;
          share_hwnd_ = c.window;
          if (room_.pipeline) {
            stream::Shared& shared = *room_.pipeline->shared;
            {
              std::lock_guard lock(shared.target_mutex);
              shared.target = {c.exe, c.window};
            }
            shared.retarget.store(true);
          }
          say(fmt::format("[host] sharing {}\n", c.window == 0 && c.exe.empty() ? "the whole screen" : c.exe));
        } else if constexpr (std::is_same_v<T, Command::Accept> || std::is_same_v<T, Command::Deny>) {
          // An answer to a request that has expired or was already answered is ignored, so it
          // leaves no decision behind.
          if (requests_.erase(c.token) == 0) return;
          decisions_[c.token] = Decision{std::is_same_v<T, Command::Accept>, clock_.now()};
          say(fmt::format("@resolved token={}\n", c.token));
        } else if constexpr (std::is_same_v<T, Command::Kick>) {
          if (const auto index = room_.find_token(c.token)) room_.leave(*index, " (removed by the PC)");
        } else if constexpr (std::is_same_v<T, Command::Kbm>) {
          set_permissions(c.token, c.on, c.on, std::nullopt);
        } else if constexpr (std::is_same_v<T, Command::Perm>) {
          // An empty optional leaves a permission as it is, so one command changes at most the one
          // its letter names.
          set_permissions(c.token, c.kind == 'k' ? std::optional(c.on) : std::nullopt,
                          c.kind == 'm' ? std::optional(c.on) : std::nullopt,
                          c.kind == 'p' ? std::optional(c.on) : std::nullopt);
        } else if constexpr (std::is_same_v<T, Command::ClipboardChanged>) {
          clipboard_changed();
        } else if constexpr (std::is_same_v<T, Command::Cloud>) {
          cloud(c);
        } else if constexpr (std::is_same_v<T, Command::Link>) {
          c.on ? link_on() : link_off();
        } else if constexpr (std::is_same_v<T, Command::LinkResult>) {
          link_result(c);
        }
      },
      command.what);
}

void Session::cloud(const Command::Cloud& command) {
  const Time now = clock_.now();
  // Old keys are cleared only when a new cloud command arrives.
  std::erase_if(cloud_keys_, [now](const CloudKey& key) { return now - key.since >= CLOUD_KEY_LIFE; });
  cloud_keys_.push_back(CloudKey{wire::session_pair_key(command.secret), command.own, command.from, now});
  // The key stays when the room fails: the guest may still arrive another way.
  Result<link::RelayRoom> room = open_room_(command.relay, command.room);
  if (!room) {
    say(fmt::format("[host] relay room failed: {}\n", room.error().message));
    return;
  }
  say(fmt::format("[host] {} ({}) is connecting through the relay\n", command.from,
                  command.own ? "your account" : "a friend"));
  relay_rooms_.push_back(std::move(room).value());
  // A ninth room pushes out the oldest one. Its key isn't removed with it, since keys have their
  // own lifetime.
  if (relay_rooms_.size() > MAX_CLOUD_ROOMS) relay_rooms_.pop_front();
}

void Session::link_on() {
  // While a link thread runs, further requests are dropped. link_result clears the flag on success
  // and on failure, so a later request can try again.
  if (link_busy_) return;
  say("@link state=starting\n");
  start_link_(commands_);
  link_busy_ = true;
}

// A link thread still running is left to finish: its result is handled when it comes.
void Session::link_off() {
  // link_busy_ is left alone, so a new start is ignored until a thread that is still running has
  // reported.
  link_.reset();
  link_keys_.clear();
  remote_guests_leave(" (the link was closed)");
  say("@link state=off\n");
}

// Success and failure both end the previous link: its keys are cleared and the remote guests leave
// before the new state is stored.
void Session::link_result(Command::LinkResult& result) {
  link_keys_.clear();
  remote_guests_leave(" (the link changed)");
  if (result.hosted) {
    say(fmt::format("[host] internet link: {}\n", result.hosted->url));
    say(fmt::format("@link url={}\n", result.hosted->invite()));
    // The address and the invite are printed before this line because the move empties
    // result.hosted.
    link_ = std::move(result.hosted);
  } else {
    link_.reset();
    say(fmt::format("[host] internet link failed: {}\n", result.error));
    say(fmt::format("@link error={}\n", result.error));
  }
  link_busy_ = false;
}

void Session::remote_guests_leave(std::string_view reason) {
  // After a leave the next guest sits at the same index, so i advances only past guests who stay.
  for (std::size_t i = 0; i < room_.guests.size();) {
    if (is_remote(room_.guests[i].peer)) {
      room_.leave(i, reason);
    } else {
      ++i;
    }
  }
}

// The detached thread holds its own share of the channel and never touches the session, so it may
// outlive it. Success and failure both come back as one LinkResult.
void start_link_thread(std::shared_ptr<CommandChannel> commands) {
  std::thread([commands] {
    const std::string relay = settings::Settings::load().get("relay_server");
    Result<link::Hosted> hosted = link::host(relay, say);
    Command::LinkResult result;
    if (hosted) {
      result.hosted = std::move(hosted).value();
    } else {
      result.error = hosted.error().message;
    }
    (void)commands->send(Command{std::move(result)});
  }).detach();
}

// Recomputes the Hello's tag with each key, oldest first, and returns the first match. The pointer
// goes into cloud_keys_ and becomes invalid when cloud changes that list.
const Session::CloudKey* Session::cloud_key(const proto::Hello& hello) const {
  for (const CloudKey& key : cloud_keys_) {
    if (proto::same(proto::hello_tag(key.key, hello.token, hello.nonce), hello.tag)) return &key;
  }
  return nullptr;
}

void Session::set_permissions(std::uint64_t token, std::optional<bool> kb, std::optional<bool> mouse,
                              std::optional<bool> pad) {
  const stream::Mapping mapping = mapping_of(room_.pipeline);
  const std::optional<std::size_t> index = room_.find_token(token);
  if (!index) return;
  Guest& guest = room_.guests[*index];
  const bool had_kb = guest.kb, had_mouse = guest.mouse, had_pad = guest.pad;
  guest.kb = kb.value_or(guest.kb);
  guest.mouse = mouse.value_or(guest.mouse);
  guest.pad = pad.value_or(guest.pad);
  // Losing a permission releases what the guest still holds down, since its later key-up or
  // button-up would no longer be let through and the input would stay pressed.
  if (had_kb && !guest.kb) guest.input->release_keys();
  if (had_mouse && !guest.mouse) guest.input->release_buttons(mapping);
  if (had_pad && !guest.pad) guest.input->unplug_pads();
  say(fmt::format("@perm token={} kb={} mouse={} pad={}\n", token, guest.kb ? 1 : 0, guest.mouse ? 1 : 0,
                  guest.pad ? 1 : 0));
}

void Session::clipboard_changed() {
  const std::optional<std::string> text = platform_.take_clipboard_change();
  if (!text) return;
  // The id rises once per change and not per copy, so the three copies to each guest carry the
  // same id. The first id sent is 1.
  ++clip_id_;
  const std::vector<std::uint8_t> message = clip::encode(clip_id_, *text);
  std::size_t players = 0;
  for (const Guest& guest : room_.guests) {
    if (!guest.kb) continue;
    // Three times: a lost datagram is not resent, and the receiver drops repeats by id.
    for (int i = 0; i < 3; ++i) (void)guest.link->send(proto::PacketKind::Clipboard, message);
    ++players;
  }
  say(fmt::format("@clip sent id={} bytes={} players={}\n", clip_id_, text->size(), players));
}

// The first byte selects the unsealed kinds. A Discover or PairRequest that doesn't decode falls
// through and is tried as a sealed packet, while a Hello ends here either way.
void Session::dispatch(std::span<std::uint8_t> datagram, const os::Ipv4& from) {
  switch (static_cast<proto::PacketKind>(datagram[0])) {
    case proto::PacketKind::Hello:
      if (const std::optional<proto::Hello> decoded = proto::Hello::decode(datagram)) hello(*decoded, from);
      return;
    case proto::PacketKind::Discover:
      if (proto::is_discover(datagram)) return discover(from);
      break;
    case proto::PacketKind::PairRequest:
      if (const std::optional<proto::PairRequest> request = proto::PairRequest::decode(datagram))
        return pair(*request, from);
      break;
    default:
      break;
  }
  // A known address goes straight to its guest. Only an unknown one costs the attempt to open the
  // datagram with every unconfirmed guest's link.
  if (const std::optional<std::size_t> guest = room_.find_peer(from)) return sealed(*guest, datagram);
  if (const std::optional<std::size_t> guest = relocate(datagram, from)) sealed(*guest, datagram);
}

std::optional<std::string> local_ip() {
  const std::optional<os::Ipv4> address = route_address();
  if (!address) return std::nullopt;
  return address->address_text();
}

// When the local address can't be found, the "@host" line is still printed, with an empty ip
// field.
void announce_pin(std::string_view name, std::uint32_t pin) {
  say(fmt::format("  PIN     : {}   (needed the first time a device connects)\n", pin));
  say(fmt::format("@host name={} ip={} pin={}\n", name, local_ip().value_or(""), pin));
}

}  // namespace zepa::host
