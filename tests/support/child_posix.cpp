/*
 * Starts this program again with posix_spawn; wait collects the exit code once and keeps it for
 * later calls, including the destructor's.
 */
#include "support/child.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "os/env.hpp"

extern char** environ;

namespace zepa::test {

struct Child::Process {
  pid_t pid = -1;
  int code = -1;
  bool waited = false;
};

Child::Child(const std::string& test) : process_(std::make_unique<Process>()) {
  const std::string program = os::program_path().value_or("");
  std::vector<std::string> words = {program, "--gtest_also_run_disabled_tests", "--gtest_brief=1",
                                    "--gtest_filter=" + test};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&process_->pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    process_->pid = -1;
  }
}

Child::~Child() { (void)wait(); }

int Child::wait() {
  // A pid of -1 would make waitpid wait for any child, and a reaped pid must not be waited for
  // again.
  if (process_->pid < 0 || process_->waited) return process_->code;
  int status = 0;
  while (::waitpid(process_->pid, &status, 0) < 0) {
  }
  process_->waited = true;
  // A child ended by a signal has no exit code and reports -1.
  process_->code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return process_->code;
}

}  // namespace zepa::test
