/*
 * Runs reg with an argument list to add or delete one value. Both calls must name the same key and
 * value, or switching off would leave the entry behind; /f keeps reg from asking for confirmation.
 */
#include "ui/shell/shell.hpp"

#include <vector>

#include <fmt/format.h>

#include "install/install.hpp"
#include "install/layout.hpp"

namespace zepa::ui {

void start_at_login(std::string_view program) {
  install::reg(std::vector<std::string>{"add", std::string(install::RUN_KEY), "/v", std::string(install::PRODUCT),
                                        "/t", "REG_SZ", "/d", fmt::format("\"{}\"", program), "/f"});
}

void run_at_login(bool on) {
  if (on) {
    start_at_login(install::launcher());
  } else {
    install::reg(std::vector<std::string>{"delete", std::string(install::RUN_KEY), "/v", std::string(install::PRODUCT), "/f"});
  }
}

}  // namespace zepa::ui
