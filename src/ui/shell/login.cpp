#include "ui/shell/shell.hpp"

#include <vector>

#include <fmt/format.h>

#include "install/install.hpp"
#include "install/layout.hpp"

namespace zepa::ui {

void run_at_login(bool on) {
  const std::string key(install::RUN_KEY), name(install::PRODUCT);
  if (on) {
    install::reg(std::vector<std::string>{"add", key, "/v", name, "/t", "REG_SZ", "/d",
                                          fmt::format("\"{}\"", install::launcher()), "/f"});
  } else {
    install::reg(std::vector<std::string>{"delete", key, "/v", name, "/f"});
  }
}

}  // namespace zepa::ui
