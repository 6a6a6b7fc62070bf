// A stand-in for the virtual display driver over an in-memory display configuration: an add
// request plugs a monitor with the driver's hardware id that the configuration lists after a
// number of polls (or never); remove unplugs it. It counts what it was asked, and can leave
// requests unanswered as a driver that hangs would (the real device cancels them after 5 s).
#pragma once

#include <atomic>
#include <mutex>

#include "display/memory.hpp"
#include "vdd/vdd.hpp"

namespace zepa::vdd {

class FakeDriver final : public Driver {
 public:
  struct Script {
    bool installed = true;
    std::uint32_t version = 1;
    std::uint32_t index = 0;  // what the add request answers
    int appear_after = 1;     // polls of the adapter list; negative: never
    bool hang = false;        // no request completes
    bool lose_monitor = false;  // its monitor handle is never found
    std::vector<display::Mode> modes{};
    std::string name = "\\\\.\\DISPLAY9";
  };
  // Every request, as "add", "remove 01 02" (the first input bytes in hex), "version",
  // "cancel add" (an unanswered one); keep-alives are counted, and only `log` sees them.
  using Log = std::function<void(std::string_view)>;

  FakeDriver(display::MemoryConfig& displays, Script script, Log log = {});

  std::optional<Handle> open() override;

  std::uint64_t keep_alives() const { return state_->keep_alives.load(); }
  std::vector<std::string> requests() const;

 private:
  struct State {
    State(display::MemoryConfig& to, Script with, Log into) : displays(to), script(std::move(with)), log(std::move(into)) {}
    display::MemoryConfig& displays;
    Script script;
    Log log;
    std::atomic<std::uint64_t> keep_alives{0};
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    void record(std::string line);
  };
  std::shared_ptr<State> state_;
};

}  // namespace zepa::vdd
