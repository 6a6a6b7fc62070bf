// The control process's one shared record: the two child slots' reports, the PCs found on the
// network and the invite offer; its JSON view (the state document) and the window list
// document; and the process-wide statics of the control process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/clock.hpp"
#include "os/process.hpp"

namespace zepa::ui {

using Instant = os::MonotonicClock::time_point;

struct GuestInfo {
  std::string token, ip, name;
  bool kb = false, mouse = false, pad = false, owner = false;
  bool net = false;  // admitted with an invite or a cloud key
};

struct RequestInfo {
  std::string token, ip, name;
  bool net = false;
};

struct HostState {
  bool running = false;
  std::uint64_t generation = 0;
  std::string pin, client;
  std::vector<GuestInfo> guests;
  std::vector<RequestInfo> requests;
  std::string link, link_state, link_edge;
  std::string target;  // "window", "screen" or "missing"
  std::string encoder, error;
  std::optional<Instant> started;  // the first "@stream" of a stream
  std::uint32_t w = 0, h = 0, fps = 0;
  float out_fps = 0, mbps = 0;
};

struct PlayState {
  bool running = false;
  std::uint64_t generation = 0;
  std::string target, error;
  bool connected = false, waiting = false, need_pin = false;
  std::optional<Instant> started;  // every "@connected"
  std::uint32_t w = 0, h = 0, fps = 0;
  std::uint32_t lost = 0;
  float now_fps = 0, mbps = 0, latency = 0, decode = 0, net = 0;
};

struct FoundHost {
  std::string address;  // "192.168.1.20:47810"
  std::string name;
};

struct State {
  HostState host;
  PlayState play;
  // The children's records and the host's standard input: only ui/child touches them.
  std::optional<os::Process> host_child, play_child;
  std::optional<os::Pipe> host_stdin;
  std::optional<os::Job> job;  // made once at start-up; every child joins it
  std::vector<FoundHost> hosts;  // from the last discovery, in the order found
  std::string offer;             // "ZEPA-" and the code in groups of four; empty: none
  std::set<std::string> offered;  // normalized codes offered during this run
};

// The record as every thread holds it. Whoever holds `mutex` must not take it again from
// below: the state document takes the update status and cloud client locks under it.
struct SharedState {
  std::mutex mutex;
  State state;
};
using StatePtr = std::shared_ptr<SharedState>;

// The state document on one line; the caller holds the state's mutex. Reads the settings, the
// paired keys and their labels afresh each time.
std::string state_json(const State& state);
// The shareable windows as a JSON array; touches no state.
std::string windows_json();

// Hand-built JSON numbers: a float with exactly one decimal, "0" when it is not finite.
std::string json_float(float value);

template <class T>
class Pending {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

struct Launch {
  std::string device, game;
};

// A normalized invite code and a game launch handed over by "open" and "launch".
extern Pending<std::string> PENDING_OFFER;
extern Pending<Launch> PENDING_LAUNCH;
// proto::now_us of the last time a front end looked at the state; 0 at start.
extern std::atomic<std::uint64_t> LAST_POLL;
// Set by "launch": the window then starts hidden.
extern std::atomic<bool> START_HIDDEN;

}  // namespace zepa::ui
