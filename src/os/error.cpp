#include "os/error.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace zepa::os {

namespace {

// One line without the final period, to stand inside a sentence.
std::string sentence(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

Error error_from_code(std::string_view what, long code) {
  const std::string text = sentence(system_message(code));
  return Error{fmt::format("{}: {} ({})", what, text, code), code};
}

Error hresult_error(std::string_view what, long code) {
  const auto hex = static_cast<std::uint32_t>(code);
  const std::string text = sentence(system_message(code));
  if (text.empty() || text == "unknown error") return Error{fmt::format("{} failed (0x{:08X})", what, hex), code};
  return Error{fmt::format("{}: {} (0x{:08X})", what, text, hex), code};
}

Error last_error(std::string_view what) { return error_from_code(what, last_error_code()); }

}  // namespace zepa::os
