// Shared by error.cpp and the split files only.
#pragma once

#include <string>

namespace zepa::os {

// The system's own text for a code as it comes (line ends and all); empty where it has none.
std::string raw_system_message(long code);

}  // namespace zepa::os
