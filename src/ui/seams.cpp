#include "ui/seams.hpp"

#include "install/install.hpp"

namespace zepa::ui::seams {
Result<std::string> install_with_desktop() { return install::install(); }

std::string page() {
  return "<!doctype html><meta charset=utf-8><title>ZEPA</title><p>The ZEPA page is not available in this "
         "version yet.</p>";
}

}  // namespace zepa::ui::seams
