/*
 * Binds the Services interface to the real clock, threads, child processes, cloud client, games
 * and tray. Most methods pass the call straight on; the two that start a child also take its
 * role's start lock, so their steps cannot interleave with another holder of that lock. The free
 * function notify sits on top: it picks the language, fills in the texts and hands them to the
 * method of the same name.
 */
#include "ui/cloud/services.hpp"

#include <thread>

#include <fmt/format.h>

#include "cloud/cloud.hpp"
#include "os/console.hpp"
#include "proto/util.hpp"
#include "settings/settings.hpp"
#include "tray/tray.hpp"
#include "ui/child/child.hpp"
#include "update/update.hpp"

namespace zepa::ui {
namespace {

class ProcessServices final : public Services {
 public:
  os::MonotonicClock::time_point now() override { return os::MonotonicClock::now(); }
  std::uint64_t now_us() override { return proto::now_us(); }
  bool sleep(std::chrono::milliseconds time) override {
    std::this_thread::sleep_for(time);
    return true;
  }
  // An exception that escapes `body` ends the whole process through std::terminate, so a body must
  // deal with its own.
  void detach(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

  std::vector<apps::AppWindow> windows() override { return apps::list(); }
  void bring_to_front(std::int64_t hwnd) override { apps::focus(hwnd); }

  // The role's start lock makes the check and the start one step: an incoming connection
  // racing "/api/host/start" would otherwise start two host children.
  Result<bool> start_host_unless_running(const StatePtr& state) override {
    const auto start = lock_start(Role::Host);
    {
      // The mutex covers just this read and is released before spawn_child, while the start lock
      // is held until the function returns.
      std::lock_guard lock(state->mutex);
      if (state->state.host.running) return false;
    }
    if (auto started = spawn_child(state, Role::Host, {"host"}); !started) return fail(started.error().message);
    return true;
  }
  Status restart_player(const StatePtr& state, const std::vector<std::string>& args) override {
    // One lock spans both steps; otherwise a second restart could start its child between this
    // stop and this start.
    const auto start = lock_start(Role::Player);
    stop_child(state, Role::Player);
    return spawn_child(state, Role::Player, args);
  }
  // The qualifier is needed: a plain host_command would name this method and recurse without end.
  void host_command(const StatePtr& state, const std::string& line) override { ui::host_command(state, line); }

  std::shared_ptr<cloud::Cloud> cloud() override { return cloud::get(); }
  bool check_update(cloud::Cloud& client) override { return update::check(client); }

  std::optional<games::Game> find_game(std::string_view id) override { return games::find(id); }
  std::vector<games::Game> scan_games() override { return games::scan(); }
  Status launch(const games::Game& game) override { return game.launch(); }

  void notify(const std::string& title, const std::string& text) override { tray::notify(title, text); }
  void print(Stream stream, const std::string& line) override {
    (void)(stream == Stream::Out ? os::write_stdout(line + "\n") : os::write_stderr(line + "\n"));
  }
};

}  // namespace

// Initialisation of the static is thread-safe, so threads that race for the first call get the
// same instance.
Services& process_services() {
  // Never destroyed: the detached background threads use it until the process is gone.
  static ProcessServices& services = *new ProcessServices;
  return services;
}

// Any value other than exactly "en" selects Arabic.
bool english_now() { return settings::Settings::load().get("lang") == "en"; }

void notify(Services& services, Bilingual title, Bilingual text, std::string_view argument) {
  // Read once for both texts, so a change of the setting in between cannot mix the languages.
  const bool english = english_now();
  // fmt::runtime is needed because the pattern is chosen at run time; a malformed one therefore
  // throws here instead of failing to compile. A pattern without a placeholder ignores the
  // argument, so the title "ZEPA" stays as it is, while "{} wants to add you on ZEPA." with "sam"
  // starts with that name.
  const auto pick = [english](Bilingual both) { return fmt::runtime(english ? both.english : both.arabic); };
  services.notify(fmt::format(pick(title), argument), fmt::format(pick(text), argument));
}

}  // namespace zepa::ui
