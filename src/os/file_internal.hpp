// Shared by file.cpp and the split files only.
#pragma once

#include <string>
#include <string_view>

namespace zepa::os {

// A fresh name beside `path` for the temporary file a new version is written to.
std::string temporary_name(std::string_view path);

// A Windows path that names one place whatever the current folder: C:\x or \\server\x (either
// separator); x, \x and C:x depend on the current folder or drive.
bool windows_fully_qualified(std::string_view path);

}  // namespace zepa::os
