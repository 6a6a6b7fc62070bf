// The translated message for an English error text of the cloud client or a child: the whole
// text compared exactly (case-sensitive) first, then the known phrases it may contain, in
// order; a text that matches nothing is shown as it stands. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepa::ui::native {

struct App;

// The dictionary key for the text, or none when it is not known.
std::optional<std::string_view> explain_key(std::string_view error);
// The translated text for a known error, else the error unchanged.
std::string explain(const App& app, std::string_view error);

}  // namespace zepa::ui::native
