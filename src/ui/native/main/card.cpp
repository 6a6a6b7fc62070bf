#include "ui/native/main/card.hpp"

#include <cmath>

namespace zepa::ui::native {

void card_frame(App& app, R rect) {
  app.fill(rect, 22, app.palette.card);
  app.stroke(rect, 22, app.palette.line, 1);
}

float card_title(App& app, R rect, std::string_view title, std::string_view subtitle, bool on) {
  const Palette& p = app.palette;
  app.text(title, {rect.x + 22, rect.y + 18, rect.w - 44, 32}, 22, 700, p.text);
  app.circle({rect.x + rect.w - 28, rect.y + 34}, 6, on ? p.accent : p.dim);
  return rect.y + 62 + app.para(subtitle, {rect.x + 22, rect.y + 54, rect.w - 44, 40}, 12.5f, p.muted);
}

double number(const Json& value, std::string_view key) {
  const Json& found = member(value, key);
  return found.is_number() ? found.get<double>() : 0;
}

long long whole(double value) {
  // A cast of a value outside the range (or NaN) is undefined; the document comes from outside.
  if (!(std::fabs(value) < 9.2e18)) return 0;
  return static_cast<long long>(value);
}

}  // namespace zepa::ui::native
