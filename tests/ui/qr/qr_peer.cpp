// Our QR encoder for the interop test: each line of standard input is a text in hex ("-" for
// the empty text); the answer is one line, the matrix's size and its modules row by row as
// 0 and 1, or "none" when the text does not fit.
#include <string>

#include "core/text.hpp"
#include "os/console.hpp"
#include "os/startup.hpp"
#include "ui/qr/qr.hpp"

int main() {
  using namespace zepa;
  os::process_setup();
  while (const auto line = os::read_stdin_line()) {
    const auto bytes = *line == "-" ? std::optional<std::string>("") : text::from_hex_any(*line);
    if (!bytes) os::die("bad hex: " + *line);
    const auto matrix = ui::qr::encode(*bytes);
    std::string answer = "none";
    if (matrix) {
      answer = std::to_string(matrix->size) + " ";
      for (bool dark : matrix->dark) answer += dark ? '1' : '0';
    }
    if (!os::write_stdout(answer + "\n")) return 1;
  }
  return 0;
}
