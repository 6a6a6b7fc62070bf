/*
 * Appends each line under one process-wide mutex, opening and closing the file every time, so
 * lines from different threads do not mix.
 */
#include "os/sim_log.hpp"

#include <fstream>
#include <mutex>

#include "os/env.hpp"

namespace zepa::os {

void sim_log(std::string_view line) {
  const auto path = get_env("ZEPA_SIM_LOG");
  if (!path || path->empty()) return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(*path, std::ios::app) << line << '\n';
}

}  // namespace zepa::os
