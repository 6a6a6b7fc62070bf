/*
 * perform borrows the record twice and checks it both times, because the window may be gone once
 * the Act's steps have run.
 */
#include "ui/native/perform.hpp"

#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {

void perform(Act act) {
  ActContext context;
  {
    Borrow app = borrow();
    if (!app) return;
    context.state = app->state;
    context.data = app->data;
  }
  if (act_steps(act, context) == Then::Stop) return;
  Borrow app = borrow();
  if (!app) return;
  snapshot(*app);
  app->os.window->invalidate();
}

}  // namespace zepa::ui::native
