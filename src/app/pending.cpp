// Commands whose modules are not part of this build yet. Each answers with a clear failure so
// callers and scripts see what is missing; a module's own source replaces its entry here.
#include <fmt/format.h>

#include "drivers/drivers.hpp"
#include "install/install.hpp"

namespace zepa {
namespace {
Failure missing(std::string_view what) {
  return fail(fmt::format("{} is not available in this version yet", what));
}
}  // namespace

Status drivers::command(std::span<const std::string>) { return missing("driver installation"); }
Status install::uninstall() { return missing("uninstalling"); }

}  // namespace zepa
