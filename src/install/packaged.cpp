/*
 * Detects a packaged install by a WindowsApps folder in the program's path; an unknown path counts
 * as not packaged.
 */
#include "install/install.hpp"

#include "core/text.hpp"
#include "os/env.hpp"

namespace zepa::install {

bool packaged(std::string_view program_path) {
  return text::lower(program_path).find("\\windowsapps\\") != std::string::npos;
}

bool packaged() {
  const auto program = os::program_path();
  return program && packaged(*program);
}

}  // namespace zepa::install
