// Shared by file.cpp and the split files only.
#pragma once

#include <string>
#include <string_view>

namespace zepa::os {

// A fresh name beside `path` for the temporary file a new version is written to.
std::string temporary_name(std::string_view path);

}  // namespace zepa::os
