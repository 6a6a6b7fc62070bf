// Every descriptor this program opens is close-on-exec; the child gets only the three that
// are mapped onto 0, 1 and 2.
#include "os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "os/error.hpp"

extern char** environ;

namespace zepa::os {

Result<std::size_t> Pipe::read(std::span<std::uint8_t> buffer) {
  if (!is_open()) return std::size_t{0};
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(last_error("read from a pipe"));
  }
}

Status Pipe::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(last_error("write to a pipe"));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return ok();
}

void Pipe::close() {
  if (is_open()) ::close(static_cast<int>(release()));
}

void Process::release_handle() {}

Status Process::kill() {
  if (pid_ == 0 || exit_code_) return ok();
  if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0 && errno != ESRCH) return fail(last_error("kill"));
  return ok();
}

Result<std::uint32_t> Process::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ == 0) return fail("no program to wait for");
  int status = 0;
  for (;;) {
    if (::waitpid(static_cast<pid_t>(pid_), &status, 0) >= 0) break;
    if (errno != EINTR) return fail(last_error("wait for a program"));
  }
  exit_code_ = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                 : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return *exit_code_;
}

Result<Process> spawn(const SpawnOptions& options) {
  Process process;
  // The child's ends, each close-on-exec here; dup2 onto 0..2 clears the flag on the copy.
  Pipe child_ends[3];
  Pipe* parent_ends[3] = {&process.input, &process.output, &process.error};
  const Connect connects[3] = {options.input, options.output, options.error};
  for (int i = 0; i < 3; ++i) {
    if (connects[i] == Connect::Null) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null < 0) return fail(last_error("/dev/null"));
      child_ends[i] = Pipe(null);
      continue;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(last_error("pipe"));
    const bool child_reads = i == 0;
    child_ends[i] = Pipe(ends[child_reads ? 0 : 1]);
    *parent_ends[i] = Pipe(ends[child_reads ? 1 : 0]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, static_cast<int>(child_ends[i].native()), i);
  // Descriptors this process inherited itself need not be close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  std::vector<std::string> strings{options.path};
  strings.insert(strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, options.path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return fail(error_from_code(options.path, failed));
  process.pid_ = static_cast<std::uint32_t>(pid);
  return process;
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace zepa::os
