#include "ui/mod.hpp"

#include <memory>

#include "ui/child/child.hpp"
#include "ui/native/app.hpp"
#include "ui/native/native.hpp"
#include "ui/native/setup/setup.hpp"
#include "ui/seams.hpp"
#include "ui/state.hpp"

namespace zepa::ui {

Status run_setup() {
  native::SETUP_MODE = true;
  native::setup_init();
  // No command interface, children, cloud client or tray in this mode: only the window.
  const auto state = std::make_shared<SharedState>();
  state->state.job = make_job();
  return native::run(state);
}

}  // namespace zepa::ui
