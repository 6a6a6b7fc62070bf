// Who may stream: discovery replies, PIN pairing, the Hello checks and the admission itself.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "proto/token.hpp"
#include "crypto/spake2.hpp"
#include "proto/labels.hpp"
#include "host/lines.hpp"
#include "host/session/rules.hpp"
#include "host/session/session.hpp"
#include "proto/config.hpp"
#include "proto/link.hpp"
#include "proto/packets.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"

namespace zepa::host {
namespace {

// A PIN gets this many wrong guesses, then a new PIN is drawn and the host stays deaf to PIN
// requests for a while: renewing alone would still let a guesser try about eight PINs a
// second. So at most 8 guesses in 30 s: some 39 days expected to find one of 900000 PINs.
constexpr std::uint32_t PIN_GUESSES = 8;
constexpr auto PIN_QUIET = std::chrono::seconds(30);
// Pairing requests whose key no Hello has tested yet: enough that junk cannot push out the
// owner's key in the moment its Hello takes.
constexpr std::size_t PENDING_KEPT = 1024;
constexpr std::size_t NONCES_KEPT = 16;
constexpr std::string_view GAME_PLACEHOLDER = "waiting-for-game.zepa";

void append_label(std::uint64_t token, const os::Ipv4& from) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
  const std::string path = proto::config_file("paired_labels.txt");
  const std::u8string utf8(path.begin(), path.end());
  std::ofstream file(std::filesystem::path(utf8), std::ios::app | std::ios::binary);
  file << fmt::format("{} {}|{}\n", token, from.address_text(), seconds);
}

}  // namespace

void Session::answer(const os::Ipv4& to, proto::ConfigStatus status) {
  proto::Config config;
  config.status = static_cast<std::uint8_t>(status);
  config.host_id = identity_.host_id;
  port_.send(to, config.encode());
}

void Session::discover(const os::Ipv4& from) {
  port_.send(from, proto::DiscoverReply{identity_.host_id, identity_.name}.encode());
}

void Session::renew_pin() {
  identity_.pin = pin_from(proto::random_u64());
  pending_keys_.clear();
  say("[host] too many wrong PIN attempts: new PIN issued\n");
  announce_pin(identity_.name, identity_.pin);
}

void Session::pair(const proto::PairRequest& request, const os::Ipv4& from) {
  // Through the relay or the bridge only the internet link's secret can pair, and it guesses
  // nothing of the PIN, so the PIN's counters stay as they are.
  const bool remote = is_remote(from);
  if (remote && !link_) return;
  const Time now = clock_.now();
  if (!remote && pin_quiet_until_ && now < *pin_quiet_until_) return;
  const std::string password = remote ? link_->k : fmt::format("{:06}", identity_.pin);
  crypto::Spake2 exchange(crypto::Spake2::Side::B,
                          std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()),
                          proto::PLAYER_IDENTITY, proto::HOST_IDENTITY);
  const Result<crypto::Key> key = exchange.finish(request.message);
  if (!key) return;
  if (pending_keys_.size() >= PENDING_KEPT && !pending_keys_.contains(request.token)) {
    pending_keys_.erase(std::min_element(pending_keys_.begin(), pending_keys_.end(), [](const auto& a, const auto& b) {
      return a.second.made < b.second.made;
    }));
  }
  pending_keys_[request.token] = PendingKey{*key, remote, now};
  port_.send(from, proto::encode_pair_reply(exchange.message()));
}

// A pairing request alone learns nothing of the PIN: only the Hello that its key fails to
// prove tells a guesser it was wrong, so only that counts.
void Session::wrong_pin() {
  if (++wrong_pins_ < PIN_GUESSES) return;
  renew_pin();
  wrong_pins_ = 0;
  pin_quiet_until_ = clock_.now() + PIN_QUIET;
}

void Session::hello(const proto::Hello& h, const os::Ipv4& from) {
  if (h.token == client::client_token()) {
    say("@samepc\n");
    return answer(from, proto::ConfigStatus::Refused);
  }
  if (repeat(h, from)) return;
  // A nonce that already opened a session of this token is a replay from elsewhere.
  if (const auto used = used_nonces_.find(h.token); used != used_nonces_.end())
    if (std::find(used->second.begin(), used->second.end(), h.nonce) != used->second.end()) return;
  // Cloud keys first, and only for remote Hellos: they are brokered for the relay.
  const CloudKey* cloud = is_remote(from) ? cloud_key(h) : nullptr;
  const std::optional<Key> key = cloud ? std::optional<Key>(cloud->key) : prove(h, from);
  if (!key) return answer(from, proto::ConfigStatus::PairingNeeded);
  std::string name = cloud ? cloud->from + (cloud->own ? " (you)" : "") : clean_name(h.name);
  if (name.empty() && !cloud) name = from.address_text();
  join(h, from, Proof{*key, cloud && cloud->own}, name);
}

bool Session::repeat(const proto::Hello& h, const os::Ipv4& from) {
  const std::optional<std::size_t> index = room_.find_token(h.token);
  if (!index || room_.guests[*index].nonce != h.nonce) return false;
  Guest& guest = room_.guests[*index];
  if (from == guest.peer) {
    guest.last_heard = clock_.now();
    port_.send(from, guest.config);
  } else if (!guest.confirmed) {
    // The guest may sit where a copy of the Hello came from while its player is here: the
    // player gets its Config, and its first authentic packet moves the guest (relocate). A copy
    // gains nothing without the key, and never keeps the guest alive.
    port_.send(from, guest.config);
  }
  return true;
}

std::optional<Key> Session::prove(const proto::Hello& h, const os::Ipv4& from) {
  paired_ = proto::load_keys("paired.txt");
  const bool remote = is_remote(from);
  std::optional<Key> candidate;
  if (remote) {
    if (const auto it = link_keys_.find(h.token); it != link_keys_.end()) candidate = it->second;
  } else if (const auto it = paired_.find(h.token); it != paired_.end()) {
    candidate = it->second;
  }
  const bool stored = candidate.has_value();
  const auto proves = [&](const Key& key) { return proto::same(proto::hello_tag(key, h.token, h.nonce), h.tag); };
  if (candidate && proves(*candidate)) return candidate;
  // A pending key proves only a Hello from the side it was made on. It is tried after a stored
  // key too: a device that lost its copy pairs again, and its new key replaces the old one.
  const auto pending = pending_keys_.find(h.token);
  if (pending != pending_keys_.end() && pending->second.remote == remote) {
    const Key key = pending->second.key;
    if (proves(key)) {
      confirm_pairing(h.token, key, from);
      return key;
    }
    pending_keys_.erase(pending);
    if (!remote) wrong_pin();
  }
  // Whoever holds an invite code's text proves a Hello with the key made from it.
  if (!remote || !link_ || !link_->code) return std::nullopt;
  const Key code = proto::code_key(link_->k);
  if (!proves(code)) return std::nullopt;
  if (!stored) confirm_pairing(h.token, code, from);
  return code;
}

void Session::confirm_pairing(std::uint64_t token, const Key& key, const os::Ipv4& from) {
  pending_keys_.erase(token);
  if (is_remote(from)) {
    link_keys_[token] = key;
    say(fmt::format("[host] device {} paired through the link\n", token));
    return;
  }
  paired_[token] = key;
  proto::save_keys("paired.txt", paired_);
  append_label(token, from);
  say(fmt::format("[host] paired new device {}\n", from.text()));
  wrong_pins_ = 0;
}

void Session::join(const proto::Hello& h, const os::Ipv4& from, const Proof& proof, const std::string& name) {
  const bool remote = is_remote(from);
  if (const auto present = room_.find_token(h.token); present && room_.guests[*present].proof == proof.key) {
    room_.leave(*present, " (reconnecting)");
    return admit(h, from, proof, name);
  }
  if (proof.own_cloud || (!room_.pipeline && !remote)) return admit(h, from, proof, name);
  if (room_.guests.size() >= MAX_GUESTS) return answer(from, proto::ConfigStatus::RoomFull);
  if (const auto decision = decisions_.find(h.token); decision != decisions_.end()) {
    const bool accepted = decision->second.accepted;
    decisions_.erase(decision);
    if (accepted) return admit(h, from, proof, name);
    return answer(from, proto::ConfigStatus::Refused);
  }
  const bool fresh = requests_.find(h.token) == requests_.end();
  requests_[h.token] = Request{clock_.now()};
  if (fresh) {
    say(fmt::format("[host] {} ({}) wants to join. Type \"accept {}\" or \"deny {}\".\n", name, from.address_text(),
                    h.token, h.token));
    say(fmt::format("@request token={} ip={} net={} name={}\n", h.token, from.address_text(), remote ? 1 : 0, name));
  }
  answer(from, proto::ConfigStatus::Waiting);
}

void Session::admit(const proto::Hello& h, const os::Ipv4& from, const Proof& proof, const std::string& name) {
  const bool remote = is_remote(from);
  // A device proved by another key than its present session's replaces it only once admitted.
  if (const auto present = room_.find_token(h.token)) room_.leave(*present, " (reconnecting)");
  if (requests_.erase(h.token) != 0) say(fmt::format("@resolved token={}\n", h.token));

  // The link's socket first: when it cannot be had, nothing else may have been started.
  const proto::NonceBytes host_nonce = proto::random_bytes();
  const Key session_key = proto::session_key(proof.key, h.nonce, host_nonce);
  Result<std::shared_ptr<proto::Link>> link = port_.make_link(from, session_key);
  if (!link) return;

  const bool empty_before = room_.guests.empty();
  stream_for(h, name,
             proof.own_cloud              ? ScreenWish::OwnDevice
             : empty_before && !remote ? ScreenWish::Guest
                                       : ScreenWish::Settings);
  room_.pipeline->shared->keyframe.store(true);

  proto::Config config;
  config.status = static_cast<std::uint8_t>(proto::ConfigStatus::Accepted);
  config.width = static_cast<std::uint16_t>(room_.pipeline->params.width);
  config.height = static_cast<std::uint16_t>(room_.pipeline->params.height);
  config.fps = static_cast<std::uint16_t>(room_.pipeline->params.fps);
  config.host_nonce = host_nonce;
  config.host_id = identity_.host_id;

  Guest guest;
  guest.name = name;
  guest.input = platform_.make_guest_input();
  guest.last_heard = clock_.now();
  guest.link = std::move(link).value();
  guest.peer = from;
  guest.token = h.token;
  guest.nonce = h.nonce;
  guest.config = config.encode();
  guest.proof = proof.key;
  guest.session_key = session_key;
  guest.kbm = (empty_before && !remote) || proof.own_cloud;
  guest.kb = guest.mouse = guest.kbm;
  room_.fanout->add(guest.link);
  std::deque<proto::NonceBytes>& used = used_nonces_[h.token];
  used.push_back(h.nonce);
  if (used.size() > NONCES_KEPT) used.pop_front();
  port_.send(from, guest.config);
  const int kbm = guest.kbm ? 1 : 0;
  room_.guests.push_back(std::move(guest));
  say(fmt::format("[host] {} ({}) joined{}\n", name, from.address_text(), empty_before ? " and owns the session" : ""));
  say(fmt::format("@guest token={} ip={} kbm={} kb={} mouse={} pad=1 owner={} net={} name={}\n", h.token,
                  from.address_text(), kbm, kbm, kbm, empty_before ? 1 : 0, remote ? 1 : 0, name));
}

void Session::stream_for(const proto::Hello& h, const std::string& name, ScreenWish wish) {
  const stream::ShareTarget target{share_exe_, share_hwnd_};
  if (!room_.pipeline) {
    const stream::StreamParams params = stream_params(h.width, h.height, h.fps, h.kbps, h.flags);
    prepare_screen(params, wish, h.flags);
    room_.pipeline = start_pipeline(room_.fanout, params, target, bodies_);
    return;
  }
  stream::StreamParams old = room_.pipeline->params;
  old.hevc = room_.pipeline->shared->hevc.load();
  old.full444 = room_.pipeline->shared->full444.load();
  const std::optional<std::string_view> why = restart_reason(old, h.flags);
  if (!why) return;
  say(fmt::format("[host] {} needs {}: restarting the stream\n", name, *why));
  Pipeline stopping = std::move(*room_.pipeline);
  room_.pipeline.reset();
  stop_pipeline(std::move(stopping));
  stream::StreamParams params = old;
  params.hevc = old.hevc && (h.flags & proto::HELLO_HEVC) != 0;
  params.full444 = false;
  room_.pipeline = start_pipeline(room_.fanout, params, target, bodies_);
}

void Session::prepare_screen(const stream::StreamParams& params, ScreenWish wish, std::uint8_t flags) {
  const settings::Settings settings = settings::Settings::load();
  bool virtual_screen = settings.on("virtual_display"), match = settings.on("match_res");
  if (wish != ScreenWish::Settings) {
    switch (flags & (proto::FIT_VIRTUAL | proto::FIT_MATCH | proto::FIT_OFF)) {
      case proto::FIT_VIRTUAL: virtual_screen = true, match = false; break;
      case proto::FIT_MATCH: virtual_screen = false, match = true; break;
      case proto::FIT_OFF: virtual_screen = false, match = false; break;
      default:
        if (wish == ScreenWish::OwnDevice) virtual_screen = false, match = true;
        break;
    }
  }
  const bool whole_screen = share_exe_.empty() && share_hwnd_ == 0;
  if (virtual_screen && (whole_screen || share_exe_ == GAME_PLACEHOLDER)) {
    Result<std::unique_ptr<ScreenHold>> screen = platform_.add_virtual_screen(params.width, params.height, params.fps);
    if (screen) {
      room_.screen = std::move(screen).value();
    } else {
      say(fmt::format("[host] virtual screen unavailable ({}): streaming the real screen\n", screen.error().message));
      say("@vscreen error\n");
    }
  }
  if (!match || room_.screen) return;
  room_.mode.reset();
  const std::optional<Platform::Display> display = platform_.display_of({share_exe_, share_hwnd_});
  if (!display) return;
  const std::vector<DisplayMode> modes = platform_.modes(display->device);
  const std::optional<DisplayMode> mode = choose_mode(modes, display->current, params.width, params.height, params.fps);
  if (!mode) return;
  const long result = platform_.switch_mode(display->device, *mode);
  if (result != 0) {
    say(fmt::format("[display] could not switch to {}x{} (code {})\n", mode->width, mode->height, result));
    return;
  }
  say(fmt::format("[display] screen switched to {}x{} @ {} Hz for the player\n", mode->width, mode->height, mode->hz));
  say(fmt::format("@display w={} h={} hz={}\n", mode->width, mode->height, mode->hz));
  room_.mode = std::make_unique<display::ModeChange>(
      display->device, [&platform = platform_](const std::string& device) { platform.restore_mode(device); }, say);
  platform_.pause(std::chrono::milliseconds(1200));
}

}  // namespace zepa::host
