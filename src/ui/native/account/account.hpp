// View 1, the account at the cloud service, drawn from the state document's `cloud` member:
// the sign-in and create-account form, the e-mail code step, the approval wait of a new
// device and, signed in, the devices, e-mail address, authenticator and account deletion.
// Every button carries an Act that reaches the cloud client through "/api/cloud". Window
// thread, inside a frame.
#pragma once

#include "ui/native/app.hpp"

namespace zepa::ui::native {

// `state` is the whole state document; its `cloud` member is read. Taller than the window it
// scrolls (scroll.hpp) within its card, which stays in place.
void account_screen(App& app, const Json& state);

// The e-mail code box at (x, y), `w` wide; `y` is moved past it.
void mail_box(App& app, const Json& cloud, float x, float& y, float w);

// The code of `text` at level M drawn on the white square `square` (a 168 x 168 layout box):
// the square's place is mirrored in Arabic, the code itself never is. A text that cannot be
// encoded leaves the square empty.
void draw_qr(App& app, R square, std::string_view text);

// The authenticator key as it is typed by hand: groups of four, the first four groups on the
// first line and the rest on the second.
struct KeyLines {
  std::string first, second;
};
KeyLines key_lines(std::string_view secret);

}  // namespace zepa::ui::native
