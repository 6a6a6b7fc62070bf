// Every descriptor this program opens is close-on-exec; the child gets only the three that
// are mapped onto 0, 1 and 2. A child of a job is forked by hand, since posix_spawn cannot ask
// for the parent-death signal.
#include "os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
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

namespace {

// The one thread that forks the children of a job, for as long as the process lives: the
// parent-death signal fires when the thread that forked ends, and routes run on short-lived
// connection threads. Never destroyed, so no static dies under it at exit.
class Forker {
 public:
  static Forker& get() {
    static Forker* forker = new Forker;
    return *forker;
  }

  Result<pid_t> run(std::function<Result<pid_t>()> work) {
    std::packaged_task<Result<pid_t>()> task(std::move(work));
    std::future<Result<pid_t>> done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  Forker() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<pid_t>()>> tasks_;
};

// Only system calls between fork and exec: another thread may hold the allocator's lock.
[[noreturn]] void become_child(const int (&ends)[3], const std::string& path, char* const* argv, int report,
                               pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The forking thread may have ended before the signal was asked for.
  if (getppid() != parent) _exit(127);
  int high[3];
  for (int i = 0; i < 3; ++i) high[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
  for (int i = 0; i < 3; ++i) dup2(high[i], i);
  if (report > 3) close_range(3, static_cast<unsigned>(report - 1), 0);
  close_range(static_cast<unsigned>(report + 1), ~0u, 0);
  execve(path.c_str(), argv, environ);
  const int failed = errno;
  (void)!write(report, &failed, sizeof failed);
  _exit(127);
}

Result<pid_t> fork_into_job(const int (&ends)[3], const std::string& path, char* const* argv) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(last_error("pipe"));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_child(ends, path, argv, report[1], parent);
  ::close(report[1]);
  const long fork_error = pid < 0 ? last_error_code() : 0;
  int failed = 0;
  ssize_t got = 0;
  if (pid > 0) {
    do got = ::read(report[0], &failed, sizeof failed);
    while (got < 0 && errno == EINTR);
  }
  ::close(report[0]);
  if (pid < 0) return fail(error_from_code(path, fork_error));
  if (got == static_cast<ssize_t>(sizeof failed)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(error_from_code(path, failed));
  }
  return pid;
}

}  // namespace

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
  std::vector<std::string> strings{options.path};
  strings.insert(strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  if (options.job) {
    const int ends[3] = {static_cast<int>(child_ends[0].native()), static_cast<int>(child_ends[1].native()),
                         static_cast<int>(child_ends[2].native())};
    const Result<pid_t> pid = Forker::get().run([&] { return fork_into_job(ends, options.path, argv.data()); });
    if (!pid) return fail(pid.error());
    process.pid_ = static_cast<std::uint32_t>(*pid);
    return process;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, static_cast<int>(child_ends[i].native()), i);
  // Descriptors this process inherited itself need not be close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, options.path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return fail(error_from_code(options.path, failed));
  process.pid_ = static_cast<std::uint32_t>(pid);
  return process;
}

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Job::~Job() {}

// The stand-in needs no handle: the forking thread is the job.
std::optional<Job> make_job() { return Job(0); }

}  // namespace zepa::os
