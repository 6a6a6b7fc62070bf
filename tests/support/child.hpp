// Runs this test program again as a child process that executes one hidden (DISABLED_) test,
// for tests that need a second process. The child inherits the environment and the console.
#pragma once

#include <memory>
#include <string>

namespace zepa::test {

class Child {
 public:
  // Starts the child with --gtest_filter=`test` and the disabled tests enabled.
  explicit Child(const std::string& test);
  ~Child();  // waits for the child
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the child; its exit code, or -1 when it could not be started or waited for.
  int wait();

 private:
  struct Process;
  std::unique_ptr<Process> process_;
};

}  // namespace zepa::test
