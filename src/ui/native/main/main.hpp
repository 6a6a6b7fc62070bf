// View 0, the main screen: the notices (a join request, an update, the install hint), the
// window's note line, the row of the share, join and friends cards, the games card when an
// own device has games, and the statistics card. Window thread, inside a frame.
#pragma once

#include <string>
#include <vector>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

struct NoticeButton {
  std::string caption;
  Style style = Style::Accent;
  Act act;
};
struct Notice {
  std::string text;
  std::vector<NoticeButton> buttons;
};

// The notices the state document asks for, in order.
std::vector<Notice> notices_of(const App& app, const Json& state);
// One notice box at (x, y, w, 46), its buttons placed from the end edge inwards, the last of
// the list first; `y` moves past it.
void notices(App& app, const Notice& notice, float x, float w, float& y, Colour text, Colour accent);

// The card row's height and the games card's share of the window (216 when it shows, else 0).
struct CardRow {
  float g = 0, h = 0;
};
CardRow card_row(float height, float top, bool games);

void main_screen(App& app, const Json& state);

}  // namespace zepa::ui::native
