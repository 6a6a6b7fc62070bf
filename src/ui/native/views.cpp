#include "ui/native/views.hpp"

namespace zepa::ui::native {

void main_screen(App&, const Json&) {}
void settings_rows(App&, const Json&, float) {}

}  // namespace zepa::ui::native
