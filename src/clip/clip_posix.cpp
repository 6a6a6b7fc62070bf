// Native stand-in for the clipboard: a file of UTF-16LE units (or memory), polled for changes.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "clip/backend.hpp"
#include "clip/clip.hpp"
#include "core/text.hpp"
#include "core/wire.hpp"
#include "os/env.hpp"

namespace zepa::clip {
namespace {

// The clipboard used when no file is named.
struct Memory {
  std::mutex mutex;
  // Stays unset until the first write, which lets `read` tell "no text" from an empty text.
  std::optional<std::u16string> units;
  // Counts writes, so writing the same text again still shows as a change.
  std::uint64_t version = 0;
};
Memory& memory() {
  static Memory m;
  return m;
}

std::optional<std::string> file() { return os::get_env("ZEPA_SIM_CLIPBOARD"); }

bool held_by_another(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw; a failed check counts as not held.
  return std::filesystem::exists(path + ".lock", error);
}

bool open(const std::string& path) {
  // Ten checks with 15 ms after each failed one give up after about 150 ms.
  return with_retries([&] { return !held_by_another(path); },
                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); });
}

std::optional<std::u16string> read_units(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string units;
  // Stops before an odd last byte: 5 bytes give the units at 0 and 2.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(wire::get<std::uint16_t>(bytes, i));
    // Matches the zero unit that `write` puts at the end.
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

// What the watcher compares: the file's time and size, or the memory's version.
std::string stamp() {
  if (const auto path = file()) {
    struct stat st {};
    // Differs from every time and size text, so creating or deleting the file also counts as a
    // change.
    if (::stat(path->c_str(), &st) != 0) return "none";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_size);
  }
  std::lock_guard lock(memory().mutex);
  return std::to_string(memory().version);
}

}  // namespace

namespace backend {

std::optional<std::string> read() {
  std::optional<std::u16string> units;
  if (const auto path = file()) {
    if (!open(*path)) return std::nullopt;
    units = read_units(*path);
  } else {
    std::lock_guard lock(memory().mutex);
    units = memory().units;
  }
  if (!units) return std::nullopt;
  return text::from_utf16(*units);
}

void write(const std::string& text) {
  const std::u16string units = text::to_utf16(text);
  if (const auto path = file()) {
    if (!open(*path)) return;
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : units) wire::append(bytes, static_cast<std::uint16_t>(unit));
    // Adds the closing zero unit: "hi" is stored as 68 00 69 00 00 00, and an empty text as two
    // zero bytes.
    bytes.resize(bytes.size() + 2, 0);
    std::ofstream(*path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  std::lock_guard lock(memory().mutex);
  memory().units = units;
  ++memory().version;
}

void start_watcher() {
  // The first stamp is taken on the calling thread, before the new thread runs, so a change made
  // right after this function returns is still noticed.
  std::thread([seen = stamp()]() mutable {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string now = stamp();
      if (now == seen) continue;
      // Updated before `changed` sleeps and calls back, so a write made meanwhile differs from it
      // at the next poll. Several writes between two polls give one call.
      seen = std::move(now);
      changed();
    }
  }).detach();
}

}  // namespace backend
}  // namespace zepa::clip
