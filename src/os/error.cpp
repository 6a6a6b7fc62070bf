/*
 * Turns system error codes into messages that fit inside a sentence. The platform's
 * raw_system_message supplies the text, sentence_text cleans it, and the other functions add what
 * failed and the code. Each has a wording for codes without a text, so a message is never left
 * blank after the colon.
 */
#include "os/error.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "os/error_internal.hpp"

namespace zepa::os {

namespace {

std::string no_text(long code) { return fmt::format("system error {}", code); }

}  // namespace

std::string sentence_text(std::string_view raw) {
  std::string text;
  for (const char c : raw) {
    const bool line_end = c == '\r' || c == '\n';
    // Drops a line end at the start or after a space, so CR LF becomes one space. "Access is
    // denied.\r\n" first becomes "Access is denied. " and the trimming below leaves "Access is
    // denied".
    if (line_end && (text.empty() || text.back() == ' ')) continue;
    text += line_end ? ' ' : c;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

std::string system_message(long code) {
  std::string text = sentence_text(raw_system_message(code));
  return text.empty() ? no_text(code) : text;
}

std::string system_text(const Error& error) {
  return error.code != 0 ? system_message(error.code) : error.message;
}

Error error_from_code(std::string_view what, long code) {
  // Asks for the raw text and not system_message, whose fallback already holds the code: it would
  // then appear twice, as in "open: system error 5 (5)".
  const std::string text = sentence_text(raw_system_message(code));
  if (text.empty()) return Error{fmt::format("{}: {}", what, no_text(code)), code};
  return Error{fmt::format("{}: {} ({})", what, text, code), code};
}

Error hresult_error(std::string_view what, long code) {
  // Where long has 64 bits a negative code would print as a signed number. Cut to 32 unsigned
  // bits, -2147467263 prints as 0x80004001.
  const auto hex = static_cast<std::uint32_t>(code);
  const std::string text = sentence_text(raw_system_message(code));
  if (text.empty()) return Error{fmt::format("{} failed (0x{:08X})", what, hex), code};
  return Error{fmt::format("{}: {} (0x{:08X})", what, text, hex), code};
}

Error last_error(std::string_view what) { return error_from_code(what, last_error_code()); }

}  // namespace zepa::os
