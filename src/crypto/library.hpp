// Private to src/crypto: libgcrypt itself, initialised once before first use.
#pragma once

#include <gcrypt.h>

namespace zepa::crypto {

// Initialises libgcrypt once per process (thread-safe). Secure memory stays off: it would print
// warnings on standard error, which is a protocol channel for the children.
void library_ready();

}  // namespace zepa::crypto
