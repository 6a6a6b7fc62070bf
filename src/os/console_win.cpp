/*
 * Reads and writes the standard streams through their Windows handles, and converts text for cmd
 * scripts. Both output functions go through write_all, which holds one lock from the first chunk
 * to the last. The handle is looked up again on each call, so a redirected stream is picked up.
 */
#include "os/console.hpp"

#include "os/win.hpp"

#include <algorithm>
#include <mutex>

namespace zepa::os {
namespace {

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

// WriteFile on the raw handle bypasses the C runtime's text mode, so "\n" is never widened.
bool write_all(DWORD which, std::string_view text) {
  std::lock_guard lock(write_mutex());
  const HANDLE handle = GetStdHandle(which);
  // A process without a console or redirection can have a null handle here, which is a different
  // case from the invalid one.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  while (!text.empty()) {
    DWORD done = 0;
    // WriteFile takes a 32-bit length, so long texts go out in chunks of at most 1 MiB: 2.5 MiB
    // needs at least three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    if (!WriteFile(handle, text.data(), chunk, &done, nullptr) || done == 0) return false;
    text.remove_prefix(done);
  }
  return true;
}

}  // namespace

bool write_stdout(std::string_view text) { return write_all(STD_OUTPUT_HANDLE, text); }
bool write_stderr(std::string_view text) { return write_all(STD_ERROR_HANDLE, text); }

std::optional<std::string> read_stdin_line() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  for (;;) {
    char c;
    DWORD got = 0;
    // A read that succeeds with zero bytes is the end of input. Text collected before it is still
    // returned as a last line.
    if (!ReadFile(handle, &c, 1, &got, nullptr) || got == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> oem_text(std::string_view utf8) {
  // WideCharToMultiByte rejects a length of zero, so empty text would otherwise look like a failed
  // conversion.
  if (utf8.empty()) return std::string();
  const std::wstring wide = win::wide(utf8);
  BOOL lossy = FALSE;
  // The first call only measures. Without the best-fit flag, a character with no exact form could
  // be swapped for a similar one and leave lossy unset.
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, &lossy);
  return lossy ? std::nullopt : std::optional(out);
}

void hide_own_console() {
  DWORD attached[2];
  // Two slots are enough to tell "alone" from "shared": the call returns the full count even when
  // the list doesn't fit, and 0 on failure, so only 1 hides the window.
  if (GetConsoleProcessList(attached, 2) == 1) ShowWindow(GetConsoleWindow(), SW_HIDE);
}

}  // namespace zepa::os
