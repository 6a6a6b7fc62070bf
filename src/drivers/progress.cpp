/*
 * Converts progress between records and text lines, and names a file such lines can pass through.
 */
#include "drivers/drivers.hpp"

#include "os/env.hpp"
#include "os/file.hpp"
#include "os/process.hpp"

namespace zepa::drivers {

std::string format_line(const ProgressLine& line) {
  std::string out = line.name + " " + line.stage;
  if (line.stage == "fail") {
    out += " ";
    // Each line must stay one line for the reader.
    for (char c : line.message) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  return out + "\n";
}

// Splits at the first two blanks only: "vigem fail no access" gives the name "vigem", the stage
// "fail" and the message "no access".
std::optional<ProgressLine> parse_line(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  ProgressLine out;
  out.name = std::string(line.substr(0, blank));
  const std::string_view rest = line.substr(blank + 1);
  const std::size_t end = rest.find(' ');
  out.stage = std::string(rest.substr(0, end));
  // Text after any other stage is dropped, and a bare "vdd fail" leaves the message empty.
  if (out.stage == "fail" && end != std::string_view::npos) out.message = std::string(rest.substr(end + 1));
  return out;
}

// The process id keeps two front ends running at once from sharing one file.
std::string progress_file() {
  return os::join_path(os::temp_folder(), "zepa-drivers-" + std::to_string(os::own_process_id()) + ".txt");
}

}  // namespace zepa::drivers
