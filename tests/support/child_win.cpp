/*
 * Starts this program again with CreateProcessW; wait blocks until the child ends and keeps its
 * exit code, and the destructor waits before it closes the process handle.
 */
#include "support/child.hpp"

#include "os/env.hpp"
#include "os/win.hpp"

namespace zepa::test {

struct Child::Process {
  PROCESS_INFORMATION info{};
  bool started = false;
  bool waited = false;
  int code = -1;
};

Child::Child(const std::string& test) : process_(std::make_unique<Process>()) {
  const std::wstring program = os::win::wide(os::program_path().value_or(""));
  // The words need no quoting beyond the program path: test names hold no blanks or quotes.
  std::wstring line = L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_brief=1 --gtest_filter=" +
                      os::win::wide(test);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write to the command line, so it gets the mutable buffer of line, not a
  // constant string.
  process_->started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process_->info) != 0;
  // Only the process handle is needed later, for waiting and for the exit code.
  if (process_->started) CloseHandle(process_->info.hThread);
}

Child::~Child() {
  (void)wait();
  if (process_->started) CloseHandle(process_->info.hProcess);
}

int Child::wait() {
  if (!process_->started || process_->waited) return process_->code;
  DWORD code = 0;
  // If either call fails, code keeps its initial -1.
  if (WaitForSingleObject(process_->info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process_->info.hProcess, &code)) {
    process_->code = static_cast<int>(code);
  }
  process_->waited = true;
  return process_->code;
}

}  // namespace zepa::test
