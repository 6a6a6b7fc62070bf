#include "ui/shell/shell.hpp"

#include "link/invite.hpp"
#include "ui/control.hpp"
#include "ui/mod.hpp"

namespace zepa::ui {

void offer(const StatePtr& state, const std::string& code) {
  const auto normalized = link::normalize_code(code);
  if (!normalized) return;
  std::lock_guard lock(state->mutex);
  State& s = state->state;
  if (link::normalize_code(s.host.link) == normalized) return;
  if (!s.offered.insert(*normalized).second) return;
  s.offer = link::display_code(*normalized);
}

Status open_invite(const std::string& invite) {
  const auto code = link::normalize_code(invite);
  if (!code) return fail("that is not an ZEPA invite");
  if (!ask_running_zepa("/api/offer", "code=" + *code)) PENDING_OFFER.put(*code);
  // With a control process running this only brings its window up, where the offer shows.
  return run(false);
}

}  // namespace zepa::ui
