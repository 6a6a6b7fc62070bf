#include "ui/native/perform.hpp"

#include <type_traits>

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

Then act_steps(const Act& act, const ActContext&) {
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::ShowView>) return show_view(a);
        if constexpr (std::is_same_v<T, act::SettingsTab>) return settings_tab(a);
        if constexpr (std::is_same_v<T, act::FocusField>) return focus_field(a);
        if constexpr (std::is_same_v<T, act::SetupToggle>) setup_toggle(a.name);
        if constexpr (std::is_same_v<T, act::StartInstall>) setup_run();
        if constexpr (std::is_same_v<T, act::OpenInstalled>) return open_installed_copy();
        return Then::Refresh;
      },
      act);
}

void after_setting(const StatePtr&, std::string_view) {}

}  // namespace zepa::ui::native
