// The maker's release upload.
#pragma once

#include <string>

#include "core/result.hpp"

namespace zepa::update {

// Each text is empty when absent.
Status publish(const std::string& program, const std::string& version, const std::string& code);

}  // namespace zepa::update
