// The host process's output: every console and status line goes out whole, in one write under
// the standard-output lock, so lines of different threads never mix. A line that can no longer
// be written ends the process (the control process has gone).
#pragma once

#include <functional>
#include <string_view>

namespace zepa::host {

// Writes one whole line (the text includes its line feed). Safe from any thread.
void say(std::string_view line);

// Where lines go: standard output unless a test installs its own writer. A writer returns
// false when the line was not written; `say` then ends the process with exit code 1.
using LineWriter = std::function<bool(std::string_view)>;
void set_line_writer(LineWriter writer);

}  // namespace zepa::host
