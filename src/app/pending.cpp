// Commands whose modules are not part of this build yet. Each answers with a clear failure so
// callers and scripts see what is missing; a module's own source replaces its entry here.
#include <fmt/format.h>

#include "ui/mod.hpp"

namespace zepa {
namespace {
Failure missing(std::string_view what) {
  return fail(fmt::format("{} is not available in this version yet", what));
}
}  // namespace

Status ui::run_setup() { return missing("the setup window"); }
Status ui::open_invite(const std::string&) { return missing("opening invites"); }
Status ui::launch_game(const std::string&, const std::string&) { return missing("launching games"); }

}  // namespace zepa
