/*
 * Filters clipboard texts against one remembered text and packs them into messages. The watcher
 * thread's signal carries no text: `take_change` reads the clipboard itself and compares it with
 * the value that `set` also updates, which is how a written text is kept from being reported back.
 */
#include "clip/clip.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "clip/backend.hpp"
#include "core/text.hpp"
#include "core/wire.hpp"

namespace zepa::clip {
namespace {

// NOTIFY and LAST are separate locks and never held together.
struct Notify {
  std::mutex mutex;
  std::function<void()> callback;
};
Notify& NOTIFY() {
  static Notify n;
  return n;
}

struct Last {
  std::mutex mutex;
  std::string text;
};
Last& LAST() {
  static Last l;
  return l;
}

// Counts bytes, not characters: 30001 two-byte letters make 60002 bytes and are refused.
bool shareable(const std::string& text) { return !text.empty() && text.size() <= MAX_TEXT; }

}  // namespace

void watch(std::function<void()> callback) {
  {
    std::lock_guard lock(NOTIFY().mutex);
    NOTIFY().callback = std::move(callback);
  }
  // Must come before the watcher starts, or the text already there could be taken for a change.
  if (auto now = backend::read()) {
    std::lock_guard lock(LAST().mutex);
    LAST().text = std::move(*now);
  }
  backend::start_watcher();
}

void changed() {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  // The lock stays held during the callback; `watch` takes the same non-recursive mutex, so
  // calling it from there would deadlock.
  std::lock_guard lock(NOTIFY().mutex);
  if (NOTIFY().callback) NOTIFY().callback();
}

std::optional<std::string> take_change() {
  auto text = backend::read();
  if (!text) return std::nullopt;
  std::lock_guard lock(LAST().mutex);
  // A refused text is not remembered: after A, an oversized text and A again, the second A still
  // counts as seen.
  if (!shareable(*text) || *text == LAST().text) return std::nullopt;
  LAST().text = *text;
  return text;
}

void set(const std::string& text) {
  if (!shareable(text)) return;
  // Held through the write, so the change notice this write causes finds the text seen.
  std::lock_guard lock(LAST().mutex);
  if (text == LAST().text) return;
  LAST().text = text;
  backend::write(text);
}

std::optional<std::string> read() { return backend::read(); }

std::vector<std::uint8_t> encode(std::uint32_t id, std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(ID_SIZE + text.size());
  // Id 1 with "hi" becomes the bytes 01 00 00 00 68 69.
  wire::append(out, id);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < ID_SIZE) return std::nullopt;
  Message message;
  message.id = wire::get<std::uint32_t>(bytes, 0);
  message.text = text::utf8_lenient(
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + ID_SIZE, bytes.size() - ID_SIZE));
  return message;
}

bool with_retries(const std::function<bool()>& attempt, const std::function<void()>& pause, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (attempt()) return true;
    pause();
  }
  return false;
}

}  // namespace zepa::clip
