// Clipboard sync: a process-wide watcher that reports changes, taking a new text once,
// writing a received text without it echoing back (`LAST` holds the last text seen or
// written), and the kind 18 message: id u32 little-endian, then 1 to 60000 bytes of UTF-8.
// Only Unicode text is shared. Windows uses the system clipboard with a message-only
// listener window ("ZEPAClipboard"); natively ZEPA_SIM_CLIPBOARD names a file holding the
// clipboard as UTF-16LE units (absent: no text), and while the same name plus ".lock" exists
// another program holds the clipboard open. Without the variable the clipboard lives in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::clip {

constexpr std::size_t MAX_TEXT = 60000;
constexpr std::size_t ID_SIZE = 4;

struct Message {
  std::uint32_t id = 0;
  std::string text;  // valid UTF-8 (invalid input is replaced by U+FFFD)
};

// Registers the callback (replacing any earlier one), takes what is on the clipboard now as
// seen, and starts the watcher thread, which calls the callback on every change, about 80 ms
// after it. Call once per process; the callback must not call `watch`.
void watch(std::function<void()> callback);

// The clipboard's text when it is 1 to 60000 bytes and differs from the last seen; it then
// becomes the last seen.
std::optional<std::string> take_change();

// Writes a text of 1 to 60000 bytes unless it is the last seen; it counts as seen even when
// the write fails (then it simply does not appear).
void set(const std::string& text);

// The clipboard's Unicode text (possibly empty); nothing when it cannot be opened within
// about 150 ms or holds no text.
std::optional<std::string> read();

std::vector<std::uint8_t> encode(std::uint32_t id, std::string_view text);
// Nothing for 3 bytes or fewer; exactly 4 bytes give an empty text.
std::optional<Message> decode(std::span<const std::uint8_t> bytes);

// Up to `tries` attempts with `pause` after each failed one; true once an attempt succeeds.
bool with_retries(const std::function<bool()>& attempt, const std::function<void()>& pause, int tries = 10);

}  // namespace zepa::clip
