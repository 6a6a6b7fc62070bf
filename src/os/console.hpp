// Standard streams as byte channels. Each call is one whole write under one process-wide lock,
// so lines of different threads never mix. On Windows the streams are put into binary mode at
// start-up: a line feed stays one byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepa::os {

// False when the text could not be written completely (closed pipe, full disk).
bool write_stdout(std::string_view text);
bool write_stderr(std::string_view text);

// "ZEPA: " + message + line feed on standard error, then exit code 1.
[[noreturn]] void die(std::string_view message);

// One line from standard input without its line ending (LF or CRLF); nothing at the end of
// input or on a read error.
std::optional<std::string> read_stdin_line();

// Hides the console window when this process is the only one attached to it (started by a
// shortcut rather than from a terminal); failures are ignored. Natively nothing happens.
void hide_own_console();

// The text in the OEM code page, in which cmd reads a script; nothing when a character has no
// exact form there. Natively, where scripts are UTF-8, the text itself.
std::optional<std::string> oem_text(std::string_view utf8);

}  // namespace zepa::os
