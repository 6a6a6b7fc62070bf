/*
 * Picks a whole set of texts at once, so the reading direction fits the words; even "en-US" gets
 * the Arabic set.
 */
#include "install/messages.hpp"

namespace zepa::install {

UninstallTexts uninstall_texts(std::string_view lang) {
  if (lang == "en") {
    return {"Uninstall ZEPA", "Remove ZEPA from this PC?\n\nYour settings and account stay saved in case you install it again.", "ZEPA was removed.", false};
  }
  return {"إزالة ZEPA", "تبي تشيل ZEPA من هذا الجهاز؟\n\nإعداداتك وحسابك يبقون محفوظين لو رجعت ثبّته.", "انشال ZEPA. نشوفك على خير!", true};
}

}  // namespace zepa::install
