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

void run_at_login(bool) {}

Status native_run(const StatePtr&) { return missing("the ZEPA window"); }
void native_show() {}

Status run_browser(const std::string&, const std::vector<std::string>&) { return missing("the browser window"); }

void offer(const StatePtr&, const std::string&) {}

}  // namespace zepa::ui::seams
