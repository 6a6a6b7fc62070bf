#include "os/error.hpp"

#include <cerrno>
#include <cstring>

#include "os/error_internal.hpp"

namespace zepa::os {

long last_error_code() { return errno; }

std::string raw_system_message(long code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

}  // namespace zepa::os
