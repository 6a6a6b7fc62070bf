// What the cloud bridge of the control process (account actions, incoming connections, the
// game starter, the notifier, the publisher and the update checker) asks of the rest of the
// process, behind one interface so tests run every timing as a table against a fake clock.
// `process_services` is the real one; any thread may use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/apps.hpp"
#include "core/result.hpp"
#include "games/games.hpp"
#include "os/clock.hpp"
#include "ui/state.hpp"

namespace zepa::cloud {
class Cloud;
}

namespace zepa::ui {

class Services {
 public:
  virtual ~Services() = default;

  virtual os::MonotonicClock::time_point now() = 0;
  // The clock of ui::LAST_POLL (proto::now_us).
  virtual std::uint64_t now_us() = 0;
  // False only in tests, to end a thread body that otherwise never returns.
  virtual bool sleep(std::chrono::milliseconds time) = 0;
  // Runs `body` on a thread of its own that nobody joins.
  virtual void detach(std::function<void()> body) = 0;

  virtual std::vector<apps::AppWindow> windows() = 0;
  // Restores a minimised window, sends a zero mouse move so this process may change the
  // foreground, and brings the window to the front.
  virtual void bring_to_front(std::int64_t hwnd) = 0;

  // Under the host role's start lock: true when this call started the host child, false when
  // one runs already; the start's error otherwise (stored nowhere).
  virtual Result<bool> start_host_unless_running(const StatePtr& state) = 0;
  // Under the player role's start lock: stops the player child, then starts one with `args`.
  virtual Status restart_player(const StatePtr& state, const std::vector<std::string>& args) = 0;
  virtual void host_command(const StatePtr& state, const std::string& line) = 0;

  // The process's cloud client; null when accounts are not set up.
  virtual std::shared_ptr<cloud::Cloud> cloud() = 0;
  virtual bool check_update(cloud::Cloud& client) = 0;

  virtual std::optional<games::Game> find_game(std::string_view id) = 0;
  virtual std::vector<games::Game> scan_games() = 0;
  virtual Status launch(const games::Game& game) = 0;

  virtual void notify(const std::string& title, const std::string& text) = 0;
  enum class Stream { Out, Err };
  // One console line; the line end is added.
  virtual void print(Stream stream, const std::string& line) = 0;
};

Services& process_services();

// A notice text in both languages, chosen by the setting `lang` read now.
struct Bilingual {
  std::string_view english, arabic;
};
inline constexpr Bilingual ZEPA_TITLE{"ZEPA", "ZEPA"};
bool english_now();
// Shows the notice with `argument` in each text's one placeholder.
void notify(Services& services, Bilingual title, Bilingual text, std::string_view argument);

}  // namespace zepa::ui
