/*
 * Runs process_setup before anything else, then hands the arguments to dispatch, whose result
 * becomes the exit code of the process.
 */
#include "app/dispatch.hpp"
#include "os/env.hpp"
#include "os/startup.hpp"

int main(int argc, char** argv) {
  zepa::os::process_setup();
  const std::vector<std::string> arguments = zepa::os::arguments(argc, argv);
  return zepa::app::dispatch(arguments, zepa::app::commands(),
                             zepa::app::setup_rule(zepa::os::program_path()),
                             zepa::app::console_output());
}
