// Outside programs started by this one: spawned with each standard stream on the null device
// or a pipe, never with a console window, inheriting nothing but those streams (a handle list
// on Windows, close-on-exec natively); then read, waited for and killed. Any thread; a Process
// and a Pipe belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace zepa::os {

enum class Connect { Null, Pipe };

class Job;

// A child that must outlive this process and its job leaves the job (CREATE_BREAKAWAY_FROM_JOB)
// where the job allows that, and is started inside it where not; natively there are no jobs.
enum class Breakaway { No, Yes };

struct SpawnOptions {
  // Full path, passed on its own as the program to run, so blanks in its folders can never
  // start another program along the command line; it is never searched for.
  std::string path;
  std::vector<std::string> arguments;  // after the program's name
  Connect input = Connect::Null, output = Connect::Null, error = Connect::Null;
  // The child joins it before it runs at all, so neither a grandchild it starts at once nor
  // our death at that moment escapes the job. Failing to join is not a failure of the spawn.
  const Job* job = nullptr;
  std::string folder = {};  // the child's working folder; empty for this process's
  Breakaway breakaway = Breakaway::No;
};

// The command line Windows gets: the path and every argument quoted as the C runtime splits
// them (os::quote_argument), separated by one blank.
std::string command_line(std::string_view path, std::span<const std::string> arguments);

// One end of a pipe to or from a child; closed when dropped.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(std::intptr_t handle) : handle_(handle) {}
  Pipe(Pipe&& other) noexcept : handle_(other.release()) {}
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  bool is_open() const { return handle_ != INVALID; }
  // Some bytes, blocking; 0 once the other end has closed. Reading a closed Pipe gives 0.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);
  Status write(std::span<const std::uint8_t> bytes);
  void close();
  std::intptr_t native() const { return handle_; }  // for the os layer only

 private:
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t release();
  std::intptr_t handle_ = INVALID;
};

// A started child. Dropping it neither kills nor waits: it only lets go of the child.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  std::uint32_t pid() const { return pid_; }
  // The child's ends of the streams asked for as pipes; taken once.
  Pipe input, output, error;

  // Ends the child at once (TerminateProcess, SIGKILL); a child that has already ended is not
  // a failure.
  Status kill();
  // Blocks until the child has ended; its exit code (natively a signal gives 128 + signal).
  Result<std::uint32_t> wait();

 private:
  friend Result<Process> spawn(const SpawnOptions& options);
  void release_handle();
  std::intptr_t handle_ = -1;  // the process handle on Windows; unused natively
  std::uint32_t pid_ = 0;
  std::optional<std::uint32_t> exit_code_;
};

// Every child started into it ends when this process ends, however it ends. On Windows a job
// object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, closed with this process's last handle.
// Natively such children are forked from one long-lived thread with PR_SET_PDEATHSIG(SIGKILL):
// the signal follows the thread that forked, not the process, so a short-lived thread must
// never be the one. Dropping a Job closes the job (on Windows that ends its children).
class Job {
 public:
  Job(Job&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  Job& operator=(Job&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Job(const Job&) = delete;
  ~Job();

  std::intptr_t native() const { return handle_; }  // for the os layer only

 private:
  friend std::optional<Job> make_job();
  explicit Job(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Nothing when the system cannot make one; children then run outside any job.
std::optional<Job> make_job();

// Fails with "path: system text (code)" when the program cannot be started.
Result<Process> spawn(const SpawnOptions& options);

struct Finished {
  std::uint32_t exit_code = 0;
  std::string output, error;  // decoded leniently: invalid UTF-8 becomes U+FFFD
};
// Runs the program to its end with its standard input on the null device, capturing both
// output streams.
Result<Finished> run(SpawnOptions options);

// This process's id, as the system's process lists show it.
std::uint32_t own_process_id();

}  // namespace zepa::os
