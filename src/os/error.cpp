#include "os/error.hpp"

#include <fmt/format.h>

namespace zepa::os {

Error error_from_code(std::string_view what, long code) {
  std::string text = system_message(code);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return Error{fmt::format("{}: {} ({})", what, text, code), code};
}

Error last_error(std::string_view what) { return error_from_code(what, last_error_code()); }

}  // namespace zepa::os
