// Pieces the account view's two files share (private to the view).
#pragma once

#include <string_view>

#include "ui/native/app.hpp"

namespace zepa::ui::native::account {

// The content column: at most 460 wide, centred.
struct Column {
  float x = 0, w = 0;
};
Column column(const App& app);

// A label above a field: size 12, weight 600, `muted`, 18 high.
void label(App& app, std::string_view text, float x, float y, float w);
// The `error` of the cloud object, explained, as a `danger` paragraph in `r`; its height, or
// none when there is no error.
std::optional<float> error_paragraph(App& app, const Json& cloud, R r, float size);
// The member when it is present and not null.
const Json* present(const Json& value, std::string_view key);
// "🛡  " and the privacy note, size 12, `muted`.
void privacy_note(App& app, R r);

void signed_in_page(App& app, const Json& cloud);

}  // namespace zepa::ui::native::account
