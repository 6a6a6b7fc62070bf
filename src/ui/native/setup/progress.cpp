/*
 * Follows a progress file that another party appends to, by rereading it whole each period and
 * handing on the lines not yet handled. A last line without its newline is held back until
 * complete.
 */
#include "ui/native/setup/progress.hpp"

#include <string>

#include "os/file.hpp"

namespace zepa::ui::native {

std::vector<std::string_view> complete_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> read_progress(const std::string& path) {
  const std::string text = os::read_file(path).value_or("");
  std::vector<std::string> lines;
  for (std::string_view line : complete_lines(text)) lines.emplace_back(line);
  return lines;
}

void follow_progress(const std::string& path, std::chrono::milliseconds period,
                     const std::function<bool()>& finished,
                     const std::function<void(std::chrono::milliseconds)>& sleep,
                     const std::function<void(std::string_view line)>& handle) {
  std::size_t handled = 0;
  for (;;) {
    // Asked before reading, so that lines written just before the end are still picked up by this
    // last pass.
    const bool ended = finished();
    const std::vector<std::string> lines = read_progress(path);
    // Counts lines across rereads, which relies on the file only growing.
    for (; handled < lines.size(); ++handled) handle(lines[handled]);
    if (ended) return;
    sleep(period);
  }
}

}  // namespace zepa::ui::native
