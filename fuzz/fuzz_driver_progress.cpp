// The driver progress file on arbitrary bytes: the complete lines are the text up to its last
// line feed, in order, and every parsed line is made of its own pieces.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/drivers.hpp"
#include "ui/native/setup/progress.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::ui::native;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  for (std::string_view line : complete_lines(text)) {
    if (text.substr(at, line.size()) != line) std::abort();
    at += line.size();
    if (text.substr(at, 2) == "\r\n") ++at;
    if (text.substr(at, 1) != "\n") std::abort();
    ++at;
    const auto parsed = zepa::drivers::parse_line(line);
    if (parsed.has_value() != (line.find(' ') != std::string_view::npos)) std::abort();
    if (!parsed) continue;
    const std::string head = parsed->name + " " + parsed->stage;
    if (!line.starts_with(head) || parsed->name.find(' ') != std::string::npos ||
        parsed->stage.find(' ') != std::string::npos ||
        (parsed->stage == "fail" && line.size() > head.size() && line.substr(head.size() + 1) != parsed->message) ||
        (parsed->stage != "fail" && !parsed->message.empty())) {
      std::abort();
    }
  }
  if (text.substr(at).find('\n') != std::string_view::npos) std::abort();
  return 0;
}
