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

// A failed COM, Direct3D or Media Foundation call: Error{"what: system text (0x80004001)",
// code}; where the system has no text for the code, "what failed (0x80004002)".
Error hresult_error(std::string_view what, long code);

// error_from_code(what, last_error_code()).
Error last_error(std::string_view what);

}  // namespace zepa::os
