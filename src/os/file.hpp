// Whole-file operations on UTF-8 paths (converted to UTF-16 on Windows, so any name works).
// Every function may be called from any thread; failures carry the system's code and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::os {

// The whole file. Other processes may replace the file meanwhile (write_file_atomic): the
// bytes are always those of one complete version.
Result<std::string> read_file(std::string_view path);

// Writes `bytes` to a temporary file in the same folder, flushes it and renames it over `path`,
// so a reader sees either the old or the new content, never a part. On Windows a rename that
// meets a file held open by another program is retried for about a second.
Status write_file_atomic(std::string_view path, std::string_view bytes);

// As write_file_atomic, but only when `path` does not exist yet: of two processes publishing at
// once exactly one succeeds, the other gets an error for which already_exists() holds.
Status write_file_new(std::string_view path, std::string_view bytes);

// Renames `from` to `to`, replacing `to`.
Status rename_file(std::string_view from, std::string_view to);

Status remove_file(std::string_view path);

// Creates the folder and any missing parents; success when it exists already as a folder.
Status create_dirs(std::string_view path);

// Names of the entries in a folder (no "." or ".."), in no particular order.
Result<std::vector<std::string>> list_dir(std::string_view path);

enum class FileKind { Missing, File, Folder };
// What the path names now; Missing also when its metadata cannot be read. Natively anything
// that is neither a folder nor a regular file (a socket, a device) counts as Missing.
FileKind file_kind(std::string_view path);

// A relative path joined to the current folder (on Windows by GetFullPathNameW, which also
// tidies "." and ".."); a path that is absolute already, or empty, comes back unchanged.
std::string absolute_path(std::string_view path);

// The path of an existing file or folder with links, "." and ".." resolved (natively realpath;
// on Windows GetFinalPathNameByHandleW without its "\\?\" prefix, letters as stored), so two
// names of one place compare equal; nothing when it cannot be opened.
std::optional<std::string> canonical_path(std::string_view path);

// The 8.3 form of an existing path (GetShortPathNameW), which may be the path itself when the
// volume keeps no short names; natively there are none, so nothing.
std::optional<std::string> short_path(std::string_view path);

// The file's bytes to `to`, replacing it; natively with the source's permission bits.
Status copy_file(std::string_view from, std::string_view to);

// Every "/" as "\" on Windows, for paths other programs store with forward slashes;
// unchanged natively, where "/" is the separator.
std::string native_separators(std::string_view path);

// The failure said that the file or a folder on its path does not exist.
bool not_found(const Error& error);
// The failure said that the target exists already.
bool already_exists(const Error& error);

// A file written from its start (created, or truncated when it exists), by one thread. The
// destructor closes it; `close` does so early and reports what the system says.
enum class Contents { Data, Program };  // natively a Program file may be executed; the same on Windows

class OutputFile {
 public:
  static Result<OutputFile> create(std::string_view path, Contents contents = Contents::Data);
  // Opened for appending and created when missing, shared for reading, writing and deletion.
  // A link (a reparse point) or a file with more than one name is refused, so a writer with
  // more rights than whoever chose the path is never steered into another file.
  static Result<OutputFile> append(std::string_view path);
  OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = CLOSED; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { (void)close(); }

  // All of `bytes`, a write the system interrupts being repeated; fails with the system's code.
  Status write(std::string_view bytes);
  Status close();

 private:
  static constexpr std::intptr_t CLOSED = -1;  // INVALID_HANDLE_VALUE and an absent descriptor
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A file held open for reading with only read sharing, so nobody can change, delete or rename
// it while held (natively nothing enforces that); checks done on its bytes stay true of the file.
class HeldFile {
 public:
  static Result<HeldFile> open(std::string_view path);
  HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) { other.handle_ = CLOSED; }
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  // The whole file through the held handle, from its start.
  Result<std::string> read_all();

 private:
  static constexpr std::intptr_t CLOSED = -1;
  explicit HeldFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Deletes a folder with everything in it, or a file. A link inside (symbolic link, junction) is
// deleted itself, never followed, so a planted link cannot turn the delete onto its target.
// What cannot be deleted stays; the first failure is reported.
Status remove_tree(std::string_view path);

// The path is a folder itself, not a link to one (on Windows a name-surrogate reparse point).
bool plain_folder(std::string_view path);

// `folder` and `name` with one separator between them (the folder's own kind of separator);
// an empty folder gives `name` alone.
std::string join_path(std::string_view folder, std::string_view name);

// Everything before the last "/" or "\\" (trailing separators ignored); empty when none.
std::string_view parent_folder(std::string_view path);

}  // namespace zepa::os
