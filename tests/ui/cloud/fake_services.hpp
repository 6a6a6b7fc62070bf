// The cloud bridge's services as a script: time moves only by the bridge's own sleeps, a hook
// changes the world at each one, and everything the bridge does lands in one log whose lines
// start with the elapsed seconds ("12.6 host share 7 game.exe").
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud.hpp"
#include "ui/cloud/services.hpp"

namespace zepa::ui::test {

using namespace std::chrono_literals;

class FakeServices final : public Services {
 public:
  // Called after every sleep with the elapsed time.
  std::function<void(std::chrono::milliseconds)> on_sleep = [](std::chrono::milliseconds) {};
  // The number of sleeps after which sleep answers false; negative: never.
  int sleeps_left = -1;
  std::uint64_t start_us = 0;  // now_us at the start

  std::vector<apps::AppWindow> window_list;
  std::optional<games::Game> game;
  std::vector<games::Game> library;
  Status launch_result = ok();
  Result<bool> host_start = true;
  Status player_start = ok();
  std::shared_ptr<cloud::Cloud> client;
  std::function<bool()> update_check = [] { return false; };
  std::vector<std::function<void()>> detached;

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::chrono::milliseconds elapsed() const { return elapsed_; }

  os::MonotonicClock::time_point now() override { return os::MonotonicClock::time_point{} + 1000h + elapsed_; }
  std::uint64_t now_us() override { return start_us + static_cast<std::uint64_t>(elapsed_.count()) * 1000; }
  bool sleep(std::chrono::milliseconds time) override {
    if (sleeps_left == 0) return false;
    if (sleeps_left > 0) --sleeps_left;
    elapsed_ += time;
    on_sleep(elapsed_);
    return true;
  }
  void detach(std::function<void()> body) override { detached.push_back(std::move(body)); }

  std::vector<apps::AppWindow> windows() override { return window_list; }
  void bring_to_front(std::int64_t hwnd) override { add(fmt::format("front {}", hwnd)); }

  Result<bool> start_host_unless_running(const StatePtr&) override {
    add(host_start ? (*host_start ? "host started" : "host runs") : "host failed");
    return host_start;
  }
  Status restart_player(const StatePtr&, const std::vector<std::string>& args) override {
    add(fmt::format("player {}", fmt::join(args, " ")));
    return player_start;
  }
  void host_command(const StatePtr&, const std::string& line) override { add("host " + line); }

  std::shared_ptr<cloud::Cloud> cloud() override { return client; }
  bool check_update(cloud::Cloud&) override {
    add("check");
    return update_check();
  }

  std::optional<games::Game> find_game(std::string_view) override { return game; }
  std::vector<games::Game> scan_games() override {
    add("scan");
    return library;
  }
  Status launch(const games::Game& started) override {
    add("launch " + started.id);
    return launch_result;
  }

  void notify(const std::string& title, const std::string& text) override { add(fmt::format("notice {}: {}", title, text)); }
  void print(Stream stream, const std::string& line) override { add((stream == Stream::Out ? "out " : "err ") + line); }

 private:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    log_.push_back(fmt::format("{:.1f} {}", static_cast<double>(elapsed_.count()) / 1000, what));
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace zepa::ui::test
