/*
 * Ends the process after writing one message line to standard error.
 */
#include "os/console.hpp"

#include <cstdlib>
#include <string>

namespace zepa::os {

void die(std::string_view message) {
  std::string line = "ZEPA: ";
  line.append(message);
  line.push_back('\n');
  (void)write_stderr(line);
  // Skips static destructors and exit handlers, which other threads may still depend on.
  std::_Exit(1);
}

}  // namespace zepa::os
