#include "client/session/prompt.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "os/console.hpp"

namespace zepa::client {

std::optional<std::string> prompt(std::string_view question) {
  (void)os::write_stdout(question);
  const std::optional<std::string> line = os::read_stdin_line();
  if (!line) {
    // No typed line end closed the question's line: the next line must not land on it.
    (void)os::write_stdout("\n");
    return std::nullopt;
  }
  return std::string(text::trim(*line));
}

std::size_t pick_host(const std::optional<std::string>& answer, std::size_t count) {
  const auto number = answer ? text::parse_u64(*answer) : std::nullopt;
  const std::uint64_t picked = number.value_or(1);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(picked, 1, count));
}

std::uint32_t read_pin(std::string_view answer) { return text::parse_u32(answer).value_or(0); }

}  // namespace zepa::client
