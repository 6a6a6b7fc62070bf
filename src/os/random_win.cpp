/*
 * Fills the span from the system's preferred generator in chunks, ending the process through die
 * if one fails.
 */
#include "os/random.hpp"

#include "os/win.hpp"

#include <bcrypt.h>

#include <algorithm>

#include "os/console.hpp"
#include "os/error.hpp"

namespace zepa::os {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // ULONG has 32 bits; 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) die(error_from_code("the system's random generator failed", static_cast<long>(status)).message);
    done += chunk;
  }
}

}  // namespace zepa::os
