/*
 * Passes the request straight on to the install module.
 */
#include "ui/seams.hpp"

#include "install/install.hpp"

namespace zepa::ui::seams {

Result<std::string> install_with_desktop() { return install::install(); }

}  // namespace zepa::ui::seams
