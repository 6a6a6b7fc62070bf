// Shared by file.cpp and the split files only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zepa::os {

// A fresh name beside `path` for the temporary file a new version is written to.
std::string temporary_name(std::string_view path);

// A Windows path that names one place whatever the current folder: C:\x or \\server\x (either
// separator); x, \x and C:x depend on the current folder or drive.
bool windows_fully_qualified(std::string_view path);

// Removes the temporaries of `path` that writers killed mid-write left behind: those older
// than any write takes, so a write of another process in progress keeps its own.
void remove_stale_temporaries(std::string_view path);

// Time since the file was last written; nothing when the system cannot say.
std::optional<std::chrono::seconds> age_of(std::string_view path);

}  // namespace zepa::os
