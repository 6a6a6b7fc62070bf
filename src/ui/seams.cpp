#include "ui/seams.hpp"

#include <fmt/format.h>

#include "install/install.hpp"

namespace zepa::ui::seams {
namespace {
Failure missing(std::string_view what) {
  return fail(fmt::format("{} is not available in this version yet", what));
}
}  // namespace

Result<std::string> install_with_desktop() { return install::install(); }

Status native_run(const StatePtr&) { return missing("the ZEPA window"); }
void native_show() {}
void native_refresh() {}

}  // namespace zepa::ui::seams
