#include "ui/mod.hpp"

#include <memory>

#include "ui/seams.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

Status run_setup() {
  seams::setup_init();
  // No command interface, children, cloud client or tray in this mode: only the window.
  const auto state = std::make_shared<SharedState>();
  seams::attach_job(state);
  return seams::native_run(state);
}

}  // namespace zepa::ui
