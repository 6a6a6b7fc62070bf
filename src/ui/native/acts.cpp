/*
 * Turns an Act into its effect. The visit in act_steps handles the view, tab, focus and setup
 * steps here; for the rest, the four area functions are asked in turn and the first answer is
 * taken. Window state is reached through borrow(), and a step that gets nothing from it skips that
 * part but still returns Refresh.
 */
#include "ui/native/perform.hpp"

#include <type_traits>

#include "ui/native/acts/acts.hpp"
#include "ui/native/setup/run.hpp"
#include "ui/native/setup/setup.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

Then show_view(const act::ShowView& a) {
  if (Borrow app = borrow()) {
    app->view = a.view;
    app->focus.reset();
  }
  // The borrow ended with the if above, so the record and the notice lock are not held together.
  std::lock_guard lock(NOTE.mutex);
  NOTE.text.clear();
  return Then::Refresh;
}

Then settings_tab(const act::SettingsTab& a) {
  if (Borrow app = borrow()) app->tab = a.tab;
  return Then::Refresh;
}

Then focus_field(const act::FocusField& a) {
  Fields* fields = nullptr;
  // A field id missing from the record leaves the pointer null, and no focus call is made.
  if (Borrow app = borrow(); app && app->fields.contains(a.field)) fields = app->os.fields.get();
  // Released first: the field that loses the caret saves itself through the record.
  if (fields) fields->focus(a.field);
  return Then::Refresh;
}

Then open_installed_copy() {
  open_installed();
  if (Borrow app = borrow()) app->os.window->quit(0);
  return Then::Refresh;
}

}  // namespace

Then act_steps(const Act& act, const ActContext& context) {
  const std::optional<Then> own = std::visit(
      [](const auto& a) -> std::optional<Then> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::ShowView>) return show_view(a);
        if constexpr (std::is_same_v<T, act::SettingsTab>) return settings_tab(a);
        if constexpr (std::is_same_v<T, act::FocusField>) return focus_field(a);
        if constexpr (std::is_same_v<T, act::SetupToggle>) {
          setup_toggle(a.name);
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::StartInstall>) {
          setup_run();
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::OpenInstalled>) return open_installed_copy();
        return std::nullopt;
      },
      act);
  for (const auto steps : {share_steps, account_steps, settings_steps, games_steps}) {
    if (own) break;
    if (auto then = steps(act, context)) return *then;
  }
  // An Act that neither the visit nor an area answers still ends in Refresh.
  return own.value_or(Then::Refresh);
}

}  // namespace zepa::ui::native
