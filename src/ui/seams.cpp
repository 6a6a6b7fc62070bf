#include "ui/seams.hpp"

#include <fmt/format.h>

namespace zepa::ui::seams {
namespace {
Failure missing(std::string_view what) {
  return fail(fmt::format("{} is not available in this version yet", what));
}
}  // namespace

Result<std::string> install_with_desktop() { return missing("installation"); }

std::string page() {
  return "<!doctype html><meta charset=utf-8><title>ZEPA</title><p>The ZEPA page is not available in this "
         "version yet.</p>";
}

Status spawn_child(const StatePtr&, Child child, const std::string&) {
  return missing(child == Child::Host ? "sharing this PC" : "playing");
}
void stop_child(const StatePtr&, Child) {}
void host_command(const StatePtr&, const std::string&) {}

void run_at_login(bool) {}

Status run_browser(const std::string&, const std::vector<std::string>&) { return missing("the browser window"); }

void offer(const StatePtr&, const std::string&) {}
void pending_launch(const StatePtr&, const Launch&) {}
void on_cloud_incoming(const StatePtr&, const std::string&) {}

}  // namespace zepa::ui::seams
