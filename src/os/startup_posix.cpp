/*
 * Makes writing to a broken pipe return EPIPE instead of killing the process.
 */
#include "os/startup.hpp"

#include <csignal>

namespace zepa::os {

void process_setup() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace zepa::os
