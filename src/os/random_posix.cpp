/*
 * Fills the span from getrandom, ending the process through die on any failure except an
 * interrupted call.
 */
#include "os/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "os/console.hpp"
#include "os/error.hpp"

namespace zepa::os {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A call may return fewer bytes than asked, so each round requests the rest.
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) die(last_error("the system's random generator failed").message);
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace zepa::os
