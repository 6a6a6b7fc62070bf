// The settings view's rows: each tab's list as data (`rows`), which the choice popup also
// reads for a setting's options, and their drawing under the tabs. The rows scroll
// (scroll.hpp) in a band that starts under the tabs, so a long tab in a short window still
// reaches its last row. Values shown come from the frame's `settings`. Window thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

enum class RowKind : std::uint8_t { Toggle, Choice, Field, Accent, Button, Paired };

// A caption that begins with "@" is a dictionary key (the rest of it).
struct RowOption {
  std::string value, caption;
};

struct Row {
  RowKind kind = RowKind::Toggle;
  std::string key;                // the setting of a toggle, choice or accent row
  std::string label, description; // dictionary keys; no description when empty
  std::vector<RowOption> options; // a choice's, in order
  Field field = 0;                // a field row's
  std::optional<Act> act;         // a button row's, with its caption key
  std::string caption;
};

// The rows of tab 0 look, 1 pad and keys, 2 stream, 3 devices; any other number gives the
// devices tab. Built fresh on each call.
std::vector<Row> rows(std::size_t tab);

// The row of a setting key on any tab, or none.
std::optional<Row> row_of(std::string_view key);

// An option's caption as shown.
std::string caption(const App& app, const RowOption& option);
// The option a choice shows for a value: the first equal to it, else the first.
const RowOption& shown_option(const Row& row, std::string_view value);

inline constexpr std::array<std::string_view, 9> SWATCHES = {"c9f02e", "2be2f2", "4f8cff", "a78bfa", "ff5fa2",
                                                             "ff5a4f", "ff9a3c", "ffd23c", "3cf29a"};

// The band the rows scroll in starts here, under the tabs (which end at 160).
inline constexpr float ROWS_TOP = 176, ROWS_BAND_TOP = 166;

// The rows of `app.tab` from `top` down, scrolled, with the version line on tab 3.
void settings_rows(App& app, const Json& data, float top);

}  // namespace zepa::ui::native
