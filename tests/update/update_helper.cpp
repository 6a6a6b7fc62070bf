// A stand-in program for update_test.py: prints its version for "version", and when started as
// the restarted copy (ZEPA_HANDOVER=1) leaves the file "handover" in its own folder.
#include <string>

#include "os/console.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/startup.hpp"

int main(int argc, char** argv) {
  using namespace zepa;
  os::process_setup();
  const auto words = os::arguments(argc, argv);
  if (!words.empty() && words[0] == "version") return os::write_stdout("0.7.4\n") ? 0 : 1;
  const auto self = os::program_path();
  if (os::get_env("ZEPA_HANDOVER") == "1" && self)
    return os::write_file_atomic(os::join_path(os::parent_folder(*self), "handover"), "started") ? 0 : 1;
  return 2;
}
