/*
 * Handles both directions of a brokered connection. For one coming in, read_incoming turns the
 * pushed event into checked values, and on_cloud_incoming goes on only with those: host child
 * first, then the command that admits the guest, then the game if there is one. For one going out,
 * pending_launch waits for the account and runs the same connect action as the front ends.
 */
#include "ui/cloud/incoming.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cloud/cloud.hpp"
#include "core/text.hpp"
#include "ui/cloud/actions.hpp"
#include "ui/child/command.hpp"
#include "ui/cloud/game_start.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t ROOM_DIGITS = 32, SECRET_DIGITS = 64, MAX_RELAY = 99;
constexpr auto AFTER_HOST_START = 600ms;
constexpr int LAUNCH_WAITS = 150;
constexpr auto LAUNCH_WAIT = 200ms;

// Fixed ASCII ranges keep the answer independent of the locale and refuse every byte of a
// non-ASCII character.
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text, so callers test for emptiness or an exact length themselves.
bool made_of(std::string_view text, bool (*allowed)(char)) { return std::all_of(text.begin(), text.end(), allowed); }

bool hex_of(std::string_view text, std::size_t digits) { return text.size() == digits && made_of(text, hex_digit); }

}  // namespace

std::optional<Incoming> read_incoming(const nlohmann::json& event) {
  if (!event.is_object()) return std::nullopt;
  Incoming in;
  in.room = cloud::text_member(event, "room");
  in.secret = cloud::text_member(event, "secret");
  in.relay = cloud::text_member(event, "relay");
  in.from = cloud::text_member(event, "from");
  const bool relay_ok = !in.relay.empty() && in.relay.size() <= MAX_RELAY &&
                        made_of(in.relay, [](char c) { return ascii_alnum(c) || c == '.' || c == '-' || c == ':'; });
  const bool from_ok = !in.from.empty() && made_of(in.from, [](char c) { return ascii_alnum(c) || c == '.' || c == '_'; });
  // None of the accepted character sets holds white space or a line break, so these values cannot
  // split the command line built from them. A relay of 99 characters passes, one of 100 drops the
  // event.
  if (!hex_of(in.room, ROOM_DIGITS) || !hex_of(in.secret, SECRET_DIGITS) || !relay_ok || !from_ok) return std::nullopt;
  const auto own = event.find("own");
  // The type test must come first, because get<bool> throws on another type. A text "true" or a
  // number 1 therefore counts as not own.
  in.own = own != event.end() && own->is_boolean() && own->get<bool>();
  // A friend's connection never starts anything on this PC.
  if (const std::string game = cloud::text_member(event, "game"); in.own && games::valid_id(game)) in.game = game;
  // A malformed game id does not reject the event; the guest is still admitted and no game starts.
  return in;
}

void on_cloud_incoming(const StatePtr& state, const nlohmann::json& event, Services& services) {
  const auto in = read_incoming(event);
  if (!in) return;
  const auto started = services.start_host_unless_running(state);
  if (!started) {
    std::lock_guard lock(state->mutex);
    state->state.host.error = started.error().message;
    return;
  }
  // Only a child started by this call gets the pause; one that was already running receives the
  // command at once.
  if (*started) services.sleep(AFTER_HOST_START);
  services.host_command(state, host_line::cloud(in->room, in->secret, in->own, in->relay, in->from));
  if (!in->game.empty()) {
    // play_game can run as long as the game does, so it must not hold up this thread. State and id
    // are copied because the locals are gone by then; `services` is a reference and must outlive
    // the thread.
    services.detach([state, game = in->game, &services] { play_game(state, game, services); });
  }
}

void pending_launch(const StatePtr& state, const Launch& launch, Services& services) {
  // The client is fetched anew on each pass, since it may be null at first. After 150 x 200 ms =
  // 30 s the request is made anyway, and its error tells what is lacking.
  for (int pass = 0; pass < LAUNCH_WAITS; ++pass) {
    const auto client = services.cloud();
    if (client && client->signed_in()) break;
    services.sleep(LAUNCH_WAIT);
  }
  // With no user field, connect takes the user's own account and passes --trusted to the player.
  const auto sent = cloud_action(state, {{"action", "connect"}, {"device", launch.device}, {"game", launch.game}}, services);
  if (!sent) services.print(Services::Stream::Err, fmt::format("[games] {}", sent.error().message));
}

}  // namespace zepa::ui
