/*
 * Defines main_screen with an empty body, so calling it draws nothing.
 */
#include "ui/native/views.hpp"

namespace zepa::ui::native {

void main_screen(App&, const Json&) {}

}  // namespace zepa::ui::native
