#include "install/install.hpp"

#include "core/text.hpp"

namespace zepa::install {

bool packaged(std::string_view program_path) {
  return text::lower(program_path).find("\\windowsapps\\") != std::string::npos;
}

}  // namespace zepa::install
