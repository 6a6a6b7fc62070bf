// Operating-system failures as user-facing errors: "what: system text (code)".
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::os {

// The calling thread's last OS error code (GetLastError / errno). Read it right after the
// failing call, before anything else can change it.
long last_error_code();

// The system's message for a code, without trailing line breaks (CR/LF become blanks).
std::string system_message(long code);

// Error{"what: system text (code)", code}.
Error error_from_code(std::string_view what, long code);

// error_from_code(what, last_error_code()).
Error last_error(std::string_view what);

}  // namespace zepa::os
