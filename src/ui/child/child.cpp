/*
 * Starts, stops and watches the host and player children, with one slot per role in the shared
 * state. A start fills the slot and launches two detached threads, one feeding status lines to the
 * intake and one keeping the last prefixed error. Each reader remembers the slot's generation from
 * its start; once a stop or a new start raises it, that reader no longer changes the slot. The
 * process record is taken out under the state's mutex, while killing and waiting happen after the
 * mutex is released.
 */
#include "ui/child/child.hpp"

#include <array>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/text.hpp"
#include "link/invite.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "ui/child/intake.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ERROR_PREFIX = "ZEPA: ";
// The child's last lines may still be on their way to the error reader.
constexpr auto SETTLE = 100ms;
const std::string GLOBE = "\xF0\x9F\x8C\x90";

std::uint64_t& generation(State& state, Role role) {
  return role == Role::Host ? state.host.generation : state.play.generation;
}
std::string& error_of(State& state, Role role) { return role == Role::Host ? state.host.error : state.play.error; }
bool running(const State& state, Role role) { return role == Role::Host ? state.host.running : state.play.running; }
std::optional<os::Process>& record(State& state, Role role) {
  return role == Role::Host ? state.host_child : state.play_child;
}

// Every field empty, the generation raised; the caller sets `running`.
void reset_slot(State& state, Role role) {
  // Read before the slot is overwritten, because the fresh HostState or PlayState brings its own
  // generation. Starting again from a fixed number could let an old reader match a new child.
  const std::uint64_t next = generation(state, role) + 1;
  if (role == Role::Host) {
    state.host = HostState();
  } else {
    state.play = PlayState();
  }
  generation(state, role) = next;
}

// The second argument is the target, after "play". An invite is replaced by the symbol, so its
// text does not land in the state's `target`; an address is kept as given.
std::string display_target(const std::vector<std::string>& args) {
  if (args.size() < 2) return {};
  return link::parse(args[1]) ? GLOBE : args[1];
}

// Calls `line` for every line of the pipe, without its line end, until it answers false or the
// stream ends. Bytes that are not UTF-8 become U+FFFD: a host name in the first line is enough
// to carry them, and ending there would drop a child that is fine.
template <class OnLine>
void read_lines(os::Pipe& pipe, OnLine on_line) {
  // Holds the unfinished end of a read until the rest arrives: "ab\ncd" followed by "e\n" gives
  // "ab" and then "cde". Text without a final line feed at the end of the stream is not passed on.
  std::string pending;
  std::array<std::uint8_t, 4096> buffer;
  for (;;) {
    const Result<std::size_t> got = pipe.read(buffer);
    if (!got || *got == 0) break;
    pending.append(reinterpret_cast<const char*>(buffer.data()), *got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!on_line(text::utf8_lenient(line))) return;
    }
    // Erased once per read rather than once per line, so `start` stays valid while the lines of
    // this block are handed out.
    pending.erase(0, start);
  }
}

// Closes the standard input the record still holds, waits for the child and lets it go.
void finish(os::Process process) {
  process.input.close();
  (void)process.wait();
}

// Owns the output pipe until it ends, then marks the slot as no longer running and reaps the
// child, provided the slot is still its own.
void status_reader(StatePtr state, Role role, std::uint64_t mine, os::Pipe pipe) {
  bool replaced = false;
  read_lines(pipe, [&](const std::string& line) {
    std::lock_guard lock(state->mutex);
    // With `mine` at 4 and the slot now at 5, this line comes from a child that was stopped or
    // replaced and must not alter the new values.
    if (generation(state->state, role) != mine) {
      replaced = true;
      return false;
    }
    if (role == Role::Host) {
      on_host_line(state->state.host, line);
    } else {
      on_play_line(state->state.play, line);
    }
    return true;
  });
  pipe.close();
  // Whoever raised the generation also took the process record, so there is nothing left here to
  // wait for.
  if (replaced) return;
  std::this_thread::sleep_for(SETTLE);
  std::optional<os::Process> ended;
  {
    std::lock_guard lock(state->mutex);
    State& s = state->state;
    // Checked again because a stop or a new start may have happened during the pause, when no lock
    // was held.
    if (generation(s, role) != mine) return;
    if (role == Role::Host) {
      s.host.running = false;
      s.host.client.clear();
    } else {
      s.play.running = false;
      s.play.connected = false;
    }
    // Taking the record under the mutex means that either this thread or stop_child gets it, so
    // the child is waited for once.
    ended = std::exchange(record(s, role), std::nullopt);
  }
  if (ended) finish(std::move(*ended));
}

void error_reader(StatePtr state, Role role, std::uint64_t mine, os::Pipe pipe) {
  read_lines(pipe, [&](const std::string& line) {
    // Other lines are skipped but still read, so a child that writes a lot to its error stream
    // does not block on a full pipe.
    if (!line.starts_with(ERROR_PREFIX)) return true;
    std::lock_guard lock(state->mutex);
    if (generation(state->state, role) == mine) error_of(state->state, role) = line.substr(ERROR_PREFIX.size());
    return true;
  });
}

// One mutex per role, so a slow start of the host does not hold up the player.
std::mutex& start_mutex(Role role) {
  static std::mutex host, player;
  return role == Role::Host ? host : player;
}

// A start error goes where the front ends show it.
void start(const StatePtr& state, Role role, const std::vector<std::string>& args) {
  if (const Status started = spawn_child(state, role, args); !started) {
    std::lock_guard lock(state->mutex);
    error_of(state->state, role) = started.error().message;
  }
}

}  // namespace

std::optional<os::Job> make_job() { return os::make_job(); }

Status spawn_child(const StatePtr& state, Role role, const std::vector<std::string>& args) {
  const std::optional<std::string> program = os::program_path();
  if (!program) return fail("cannot find this program's file");
  os::SpawnOptions options{*program, args, role == Role::Host ? os::Connect::Pipe : os::Connect::Null,
                           os::Connect::Pipe, os::Connect::Pipe};
  {
    // The job lives as long as the state: made once at start-up, never replaced.
    std::lock_guard lock(state->mutex);
    if (state->state.job) options.job = &*state->state.job;
  }
  // Runs before the slot is touched, so a failed start leaves the old values and generation in
  // place.
  Result<os::Process> started = os::spawn(options);
  if (!started) return fail(fmt::format("cannot start: {}", os::system_text(started.error())), started.error().code);
  os::Pipe output = std::move(started->output), error = std::move(started->error);
  std::uint64_t mine = 0;
  std::optional<os::Process> released;
  {
    std::lock_guard lock(state->mutex);
    State& s = state->state;
    reset_slot(s, role);
    mine = generation(s, role);
    if (role == Role::Host) {
      s.host.running = true;
      // Moved out of the process record so that host_command can write to it while the record
      // stays in the slot.
      s.host_stdin = std::move(started->input);
    } else {
      s.play.running = true;
      s.play.target = display_target(args);
    }
    released = std::exchange(record(s, role), std::move(*started));
  }
  // An earlier record is only let go (Process never kills or waits when dropped).
  released.reset();
  // Started only after the slot is filled, since the readers need the new generation. Output
  // written before then waits in the pipes.
  std::thread(error_reader, state, role, mine, std::move(error)).detach();
  std::thread(status_reader, state, role, mine, std::move(output)).detach();
  return ok();
}

void stop_child(const StatePtr& state, Role role) {
  std::optional<os::Process> taken;
  {
    std::lock_guard lock(state->mutex);
    State& s = state->state;
    // Raised before the kill, so the lines and the end of stream that the dying child causes are
    // ignored by its readers.
    reset_slot(s, role);
    if (role == Role::Host) s.host_stdin.reset();
    taken = std::exchange(record(s, role), std::nullopt);
  }
  // The slot was empty, or the status reader has already taken the record of a child that ended by
  // itself.
  if (!taken) return;
  (void)taken->kill();
  finish(std::move(*taken));
}

void host_command(const StatePtr& state, const std::string& line) {
  const std::string whole = line + "\n";
  std::lock_guard lock(state->mutex);
  if (auto& input = state->state.host_stdin) {
    (void)input->write(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
  }
}

std::unique_lock<std::mutex> lock_start(Role role) { return std::unique_lock(start_mutex(role)); }

bool start_unless_running(const StatePtr& state, Role role, const std::vector<std::string>& args) {
  const auto lock = lock_start(role);
  {
    std::lock_guard state_lock(state->mutex);
    if (running(state->state, role)) return false;
  }
  start(state, role, args);
  return true;
}

bool restart(const StatePtr& state, Role role, const std::vector<std::string>& args, When when) {
  const auto lock = lock_start(role);
  if (when == When::OnlyIfRunning) {
    std::lock_guard state_lock(state->mutex);
    if (!running(state->state, role)) return false;
  }
  // The start lock is still held here, so no other start for this role that takes it can slip in
  // between the stop and the start.
  stop_child(state, role);
  start(state, role, args);
  return true;
}

}  // namespace zepa::ui
