// The web page and the intro clip, built into the program file once: the HTTP routes serve
// them and the native window reads its texts out of the same page bytes.
#pragma once

#include <string_view>

namespace zepa::ui::assets {

// assets/index.html: one page of UTF-8 HTML, CSS and script with the two text dictionaries.
std::string_view page();
// assets/intro.mp4: the logo clip the page plays at start.
std::string_view intro();

}  // namespace zepa::ui::assets
