#include "ui/assets.hpp"

// Defined by assets.S, which includes the files with .incbin: an array initialiser of a
// 1.6 MB clip would cost the compiler far more than the assembler's copy.
extern "C" {
extern const char zepa_asset_page[];
extern const char zepa_asset_page_end[];
extern const char zepa_asset_intro[];
extern const char zepa_asset_intro_end[];
}

namespace zepa::ui::assets {

std::string_view page() {
  return {zepa_asset_page, static_cast<std::size_t>(zepa_asset_page_end - zepa_asset_page)};
}

std::string_view intro() {
  return {zepa_asset_intro, static_cast<std::size_t>(zepa_asset_intro_end - zepa_asset_intro)};
}

}  // namespace zepa::ui::assets
