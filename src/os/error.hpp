// Operating-system failures as user-facing errors: "what: system text (code)".
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::os {

// The calling thread's last OS error code (GetLastError / errno). Read it right after the
// failing call, before anything else can change it.
long last_error_code();

// The system's message for a code, fit to stand inside a sentence: one line, no final period.
// Where the system has none (Wine lacks the Winsock texts): "system error {code}".
std::string system_message(long code);

// The system's text of an error that carries a code, else the error's own message.
std::string system_text(const Error& error);

// Error{"what: system text (code)", code}; "what: system error {code}" where the system has
// no text.
Error error_from_code(std::string_view what, long code);

// A failed COM, Direct3D or Media Foundation call: Error{"what: system text (0x80004001)",
// code}; where the system has no text for the code, "what failed (0x80004002)".
Error hresult_error(std::string_view what, long code);

// error_from_code(what, last_error_code()).
Error last_error(std::string_view what);

// A system text as system_message returns it: line ends and the final period dropped.
std::string sentence_text(std::string_view raw);

}  // namespace zepa::os
