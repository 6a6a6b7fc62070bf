#include "ui/native/views.hpp"

namespace zepa::ui::native {

void main_screen(App&, const Json&) {}
void account_screen(App&, const Json&) {}
void games_screen(App&, const Json&) {}
void settings_rows(App&, const Json&, float) {}
void setup_screen(App&) {}

}  // namespace zepa::ui::native
