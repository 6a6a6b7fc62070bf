/*
 * Reads and writes the standard streams through bare system calls, without stdio buffers. Both
 * output functions share write_all and its lock, so a text that takes several writes stays in one
 * piece.
 */
#include "os/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace zepa::os {
namespace {

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool write_all(int fd, std::string_view text) {
  std::lock_guard lock(write_mutex());
  while (!text.empty()) {
    const ssize_t done = ::write(fd, text.data(), text.size());
    // A signal can interrupt the call before any byte is written, which is no failure.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    // A pipe may accept only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

bool write_stdout(std::string_view text) { return write_all(STDOUT_FILENO, text); }
bool write_stderr(std::string_view text) { return write_all(STDERR_FILENO, text); }

std::optional<std::string> read_stdin_line() {
  std::string line;
  for (;;) {
    char c;
    // One byte at a time, so nothing after the line feed is taken from the stream.
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Input "ab" without a line feed still gives "ab", and only the next call gives nothing.
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> oem_text(std::string_view utf8) { return std::string(utf8); }

void hide_own_console() {}

}  // namespace zepa::os
