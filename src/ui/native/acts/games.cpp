/*
 * Handles the games view, starting a game, making a shortcut and quitting. Moving through the view
 * only changes the borrowed record, and the Refresh that follows shows it. Starting a game goes
 * through the cloud route, with the outcome reported as a notice.
 */
#include <string>

#include "install/install.hpp"
#include "ui/native/acts/acts.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {

std::optional<Then> games_steps(const Act& act, const ActContext& c) {
  return std::visit(
      [&](const auto& a) -> std::optional<Then> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::OpenDeviceGames>) {
          if (Borrow app = borrow()) {
            app->device = a.device;
            // Pages are counted per device, so a page kept from a longer list could lie past the
            // end of this one.
            app->page = 0;
            app->view = 3;
            app->focus.reset();
          }
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::GamesPage>) {
          if (Borrow app = borrow()) {
            app->page = a.page;
            app->focus.reset();
          }
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::PlayGame>) {
          note(t_now("startingGame"), Kind::Info);
          post_worker(c.state, "/api/cloud",
                      form({verbatim("action", "connect"), encoded("device", a.device), encoded("game", a.game)}),
                      [](const std::string& error) {
                        // Success leaves the "starting" notice in place; only a failure replaces
                        // it.
                        if (!error.empty()) note(explain_now(error), Kind::Problem);
                      });
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::GameShortcut>) {
          const auto made = install::game_shortcut(a.name, a.device, a.game);
          if (made) {
            note(t_now("shortcutMade") + " " + a.name, Kind::Info);
          } else {
            note(made.error().message, Kind::Problem);
          }
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::Quit>) {
          Window* window = nullptr;
          // Only the pointer is taken under the borrow, so quit runs after the record is released.
          if (Borrow app = borrow()) window = app->os.window.get();
          if (window) window->quit(0);
          return Then::Refresh;
        }
        return std::nullopt;
      },
      act);
}

}  // namespace zepa::ui::native
