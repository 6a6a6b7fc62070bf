/*
 * Works on paths as text, manages the names of temporary files, and defines how the two file
 * owners take over a handle. temporary_name and is_temporary_of must agree on one pattern: the
 * file's name, the mark and 16 hex digits. remove_stale_temporaries relies on it to delete only
 * leftovers of the given file.
 */
#include "os/file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file_internal.hpp"
#include "os/random.hpp"

namespace zepa::os {
namespace {

constexpr std::string_view TEMPORARY_MARK = ".tmp-";
// Two digits for each of the 8 random bytes in temporary_name, so both numbers have to change
// together.
constexpr std::size_t TEMPORARY_DIGITS = 16;
constexpr auto STALE_TEMPORARY = std::chrono::minutes(10);

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_temporary_of(std::string_view entry, std::string_view file) {
  // For "a.txt" the entry must have 5 + 5 + 16 = 26 characters. Checking the length first keeps
  // the cuts below in range.
  if (entry.size() != file.size() + TEMPORARY_MARK.size() + TEMPORARY_DIGITS) return false;
  if (!entry.starts_with(file) || entry.substr(file.size(), TEMPORARY_MARK.size()) != TEMPORARY_MARK) return false;
  const std::string_view digits = entry.substr(file.size() + TEMPORARY_MARK.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!is_separator(out.back())) {
    // A backslash is used only when the folder has backslashes and no slash: "C:\a" and "b" give
    // "C:\a\b", while "C:/a\b" and a plain "a" get a slash.
    const bool backslashes = folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
    out.push_back(backslashes ? '\\' : '/');
  }
  out.append(name);
  return out;
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", "C:\x" gives "C:\", and a bare name
// or a root gives an empty result. The result is a view into path and lives only as long as its
// text.
std::string_view parent_folder(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  std::size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  if (end == 0) return {};
  // Keep a root such as "/" or "C:\" whole.
  std::string_view parent = path.substr(0, end);
  while (parent.size() > 1 && is_separator(parent.back()) && parent[parent.size() - 2] != ':') {
    parent.remove_suffix(1);
  }
  return parent;
}

bool windows_fully_qualified(std::string_view path) {
  const auto separator = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
  // A leading separator needs a second one, as in "\\host\share". A path such as "\a" still
  // depends on the current drive.
  if (separator(0)) return separator(1);
  // "C:\a" passes, but "C:a" doesn't, as it depends on the current folder of that drive.
  return path.size() >= 3 && path[1] == ':' && separator(2);
}

// The mark goes after the whole path, so the temporary file lies in the same folder as its target.
std::string temporary_name(std::string_view path) {
  std::array<std::uint8_t, 8> nonce{};
  random_fill(nonce);
  return std::string(path).append(TEMPORARY_MARK) + text::to_hex(nonce);
}

void remove_stale_temporaries(std::string_view path) {
  const std::string_view folder = parent_folder(path);
  const std::string_view file = file_name(path);
  // A bare file name has no folder part, so the current folder is listed. join_path gets the empty
  // folder and leaves the entry's name as it is.
  const Result<std::vector<std::string>> entries = list_dir(folder.empty() ? "." : folder);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (!is_temporary_of(entry, file)) continue;
    const std::string full = join_path(folder, entry);
    // A young file may belong to a write still in progress, so it stays for 10 minutes. One whose
    // age can't be read stays too.
    if (const auto age = age_of(full); age && *age >= STALE_TEMPORARY) (void)remove_file(full);
  }
}

}  // namespace zepa::os

namespace zepa::os {

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    // Takes over the old handle and goes out of scope only after the new one is in place.
    HeldFile dropped(handle_);
    handle_ = other.handle_;
    other.handle_ = CLOSED;
  }
  return *this;
}

// The file held so far is closed first and the outcome of that is dropped, so a caller who needs
// it has to call close() before assigning.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    // Leaves the handle with one owner only.
    other.handle_ = CLOSED;
  }
  return *this;
}

}  // namespace zepa::os
