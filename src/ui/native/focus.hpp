// Keyboard and gamepad focus over the frame's hits, and the fifteen text fields: their limits,
// what Enter does in each, and how a settings field is saved.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

struct FieldRule {
  std::size_t limit;   // characters (UTF-16 units, as EM_LIMITTEXT counts)
  bool password;
  std::string_view setting;  // the setting a settings field edits; empty for the others
};
const FieldRule& field_rule(Field id);
bool is_settings_field(Field id);

// Moves the focus to the nearest hit in an on-screen direction (dx, dy of -1, 0, +1): the first
// move with no focus selects hit 0; nothing ahead keeps the focus, and up or down scrolls a
// scrolled view one step that way instead (scroll.hpp). Sets keyboard mode.
void move_focus(App& app, int dx, int dy);

// What Enter in a field does: an Act to perform, or saving a settings field (then the main
// window takes the keyboard focus).
struct SaveField {};
using EnterRule = std::variant<Act, SaveField>;
EnterRule enter_rule(Field id, const Json& data, bool register_account);

// Saves settings field `id` when its text differs from the stored setting (fields 9 to 11 upper
// case, the others trimmed). Borrows the record itself: call it while no handler holds it;
// when the record is in use it does nothing and says so (false).
bool commit_field(Field id);

}  // namespace zepa::ui::native
