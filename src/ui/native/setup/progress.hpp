// The elevated driver run's progress file as this side reads it: its complete lines, and the
// poll that follows the file while the other process appends to it (the lines' own form is
// the drivers module's). Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::ui::native {

// The lines that end in a line feed, without it and without a carriage return before it. A last
// line still being written is left for a later read.
std::vector<std::string_view> complete_lines(std::string_view text);

// The file's complete lines now; an unreadable or missing file has none.
std::vector<std::string> read_progress(const std::string& path);

// Reads the file anew every `period` until `finished` says the writer has ended, handing every
// complete line to `handle` once, in file order. `finished` is asked before each read, so the
// last read comes after the writer's end and misses none of its lines.
void follow_progress(const std::string& path, std::chrono::milliseconds period,
                     const std::function<bool()>& finished,
                     const std::function<void(std::chrono::milliseconds)>& sleep,
                     const std::function<void(std::string_view line)>& handle);

}  // namespace zepa::ui::native
