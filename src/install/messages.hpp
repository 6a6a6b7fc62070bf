// The texts and look of the uninstall command's two message boxes. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace zepa::install {

struct UninstallTexts {
  std::string_view title;
  std::string question, farewell;
  bool right_to_left = false;  // the Arabic boxes are right-aligned and read right to left
};

// English exactly when `lang` is "en", else Arabic.
UninstallTexts uninstall_texts(std::string_view lang);

}  // namespace zepa::install
