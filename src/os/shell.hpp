// Starting what the user asked for and not waiting for it: a URL through the shell's "open"
// verb, or a program with no arguments in its own folder. Any thread.
// Natively nothing is opened or started: each request is recorded to the stand-ins' log
// (os/sim_log.hpp) as "open URL" or "start COMMAND-LINE in FOLDER" (" in FOLDER" only when
// the program's path has a folder); a program that is not an existing file fails as Windows
// would.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::os {

// Fails with "Windows could not open " and the URL when the shell reports an error.
Status shell_open(std::string_view url);

// Starts the program by its full path (never searched for along the command line), with the
// folder that contains it as the working folder; fails with the path and the system's message.
Status start_program(std::string_view path);

// One argument quoted for a Windows command line as the C runtime splits it: always in double
// quotes, with the backslashes before a quote or the closing quote doubled.
std::string quote_argument(std::string_view argument);

// The text between PowerShell single quotes: PowerShell ends such a string at U+2018 to U+201B
// as well as at "'", so each of them is doubled.
std::string powershell_quoted(std::string_view text);

}  // namespace zepa::os
