/*
 * Runs one game session for a connected guest. play_game shares a placeholder, gives a guest time
 * to arrive, launches the game and then polls its windows, pointing the host child at whichever
 * one game_window picks. Once the placeholder is shared, every way out passes through restore,
 * which puts the user's own choice back. The shared state is read and written in short locked
 * steps, and commands to the host child are sent outside them.
 */
#include "ui/cloud/game_start.hpp"

#include <fmt/format.h>

#include "settings/settings.hpp"
#include "ui/child/command.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;
using Stream = Services::Stream;

constexpr int GUEST_WAITS = 40;
constexpr auto GUEST_WAIT = 500ms;
constexpr auto BEFORE_LAUNCH = 800ms;
constexpr auto PASS = 700ms;
constexpr auto NO_WINDOW_LIMIT = 300s;
constexpr auto GONE_LIMIT = 20s;

bool has_guests(const StatePtr& state) {
  std::lock_guard lock(state->mutex);
  return !state->state.host.guests.empty();
}

// Back to what the user chose to share.
void restore(const StatePtr& state, Services& services) {
  services.host_command(state, host_line::share(0, settings::Settings::load().get("share_exe")));
}

void kick_everyone(const StatePtr& state, Services& services) {
  std::vector<std::string> tokens;
  {
    std::lock_guard lock(state->mutex);
    for (const GuestInfo& guest : state->state.host.guests) tokens.push_back(guest.token);
  }
  for (const std::string& token : tokens) services.host_command(state, host_line::guest("kick", token));
}

}  // namespace

std::optional<apps::AppWindow> game_window(const games::Game& game, const std::vector<apps::AppWindow>& windows) {
  std::optional<apps::AppWindow> best;
  std::int64_t best_area = 0;
  for (const apps::AppWindow& window : windows) {
    if (window.minimised || !game.owns(window.path)) continue;
    const std::int64_t area = std::int64_t{window.width} * window.height;
    // On a tie `>=` lets the later window win: of 480,000, 921,600 and 921,600 the third is
    // returned.
    if (!best || area >= best_area) {
      best = window;
      best_area = area;
    }
  }
  return best;
}

void play_game(const StatePtr& state, const std::string& id, Services& services) {
  const auto game = services.find_game(id);
  if (!game) {
    services.print(Stream::Err, fmt::format("[games] {} is not installed on this PC", id));
    return;
  }
  services.print(Stream::Out, fmt::format("[games] starting {}", game->name));
  services.host_command(state, host_line::share(0, WAITING_FOR_GAME));
  // At most 40 x 500 ms = 20 s. The game is launched even if nobody came by then; the loop below
  // then ends at its first pass.
  for (int pass = 0; pass < GUEST_WAITS && !has_guests(state); ++pass) services.sleep(GUEST_WAIT);
  services.sleep(BEFORE_LAUNCH);
  if (auto launched = services.launch(*game); !launched) {
    services.print(Stream::Err, fmt::format("[games] {}", launched.error().message));
    {
      std::lock_guard lock(state->mutex);
      state->state.host.error = launched.error().message;
    }
    restore(state, services);
    return;
  }

  // Taken after the launch, so the wait for a guest does not use up the 300 s allowed for a
  // window.
  const auto started = services.now();
  // The window last sent to the host child. While empty, the 300 s limit for a first window
  // applies; once set, the 20 s limit for a lost one does.
  std::optional<std::int64_t> shared;
  bool missing = false;
  auto missing_since = started;
  for (;;) {
    services.sleep(PASS);
    if (!has_guests(state)) break;
    const auto window = game_window(*game, services.windows());
    const auto now = services.now();
    if (window) {
      // An empty `shared` differs from every handle, so the first window is sent too. Later passes
      // send a command only when the game moves to another window, such as from a launcher to the
      // game itself.
      if (shared != window->hwnd) {
        services.host_command(state, host_line::share(window->hwnd, window->exe));
        services.bring_to_front(window->hwnd);
        services.print(Stream::Out, fmt::format("[games] streaming {} ({})", game->name, window->exe));
        shared = window->hwnd;
      }
      // Absences are not added up: 15 s gone, one pass back and another 15 s gone do not end the
      // session.
      missing = false;
    } else if (!shared) {
      if (now - started > NO_WINDOW_LIMIT) {
        services.print(Stream::Err, fmt::format("[games] {} did not open a window", game->name));
        break;
      }
    } else {
      // A minimised window counts as gone too, since game_window skips it. The time runs from the
      // first pass without a window: counting the sleeps alone, 28 further passes make 19.6 s and
      // the 29th, at 20.3 s, ends the session.
      if (!missing) {
        missing = true;
        missing_since = now;
      }
      if (now - missing_since > GONE_LIMIT) {
        services.print(Stream::Out, fmt::format("[games] {} closed", game->name));
        // The kicks go out before restore, so the guests are told to leave before the user's own
        // choice is shared again.
        kick_everyone(state, services);
        break;
      }
    }
  }
  restore(state, services);
}

}  // namespace zepa::ui
