/*
 * Carries out the whole-file operations with Win32 calls, turning UTF-8 paths into UTF-16 at each
 * call. Both write_file functions fill a temporary with write_temporary and hand it to
 * move_temporary, which publishes or deletes it; the flags passed decide whether an existing
 * target is replaced. Opening a file to read and moving a temporary into place wait out short
 * holds by other programs, while the other operations report the first failure. GetLastError is
 * overwritten by later calls, so the code is taken before any cleanup.
 */
#include "os/file.hpp"

#include <algorithm>

#include "os/error.hpp"
#include "os/file_internal.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

// Another program (an indexer, a virus scanner, a reader without delete sharing) may hold a
// file for a moment; such failures are retried for about a second.
constexpr int RETRIES = 100;
// 100 waits of 10 ms make 1000 ms of sleep. Attempts count from 0 to 100, so there is one more try
// than there are waits.
constexpr DWORD RETRY_MS = 10;

// Access denied can also be permanent, for example through missing rights; the caller then learns
// of it only after all the retries. Used for the move only: read_file retries nothing but sharing
// violations.
bool transient(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION; }

// Sole owner of a file handle. Emptiness is INVALID_HANDLE_VALUE, which is what CreateFileW
// returns on failure, not null; handles from calls that fail with null would not fit.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  bool close() {
    // Forgotten before CloseHandle, so the destructor cannot close the same value again.
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

Result<std::string> write_temporary(std::string_view path, std::string_view bytes) {
  remove_stale_temporaries(path);
  std::string temporary = temporary_name(path);
  const std::wstring wide_name = win::wide(temporary);
  // Share mode 0 keeps other programs from opening the temporary while it is being written, and
  // CREATE_NEW fails if the name is taken.
  Handle file(CreateFileW(wide_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(last_error("cannot create " + temporary));
  // The order matters: the error is taken first, before the other calls change the last error, and
  // the handle is closed before the delete, because a file opened without delete sharing cannot be
  // deleted while open.
  const auto give_up = [&]() {
    Error error = last_error("cannot write " + temporary);
    file.close();
    DeleteFileW(wide_name.c_str());
    return fail(std::move(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit length, so the size is cut before the cast. 2.5 MiB goes out as
    // 1048576, 1048576 and 524288 bytes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return give_up();
    done += wrote;
  }
  // Flushed before the rename, so that a crash cannot leave an empty file under the old name.
  if (!FlushFileBuffers(file.get())) return give_up();
  // Does not use give_up, which would call close on a handle that is already forgotten.
  if (!file.close()) {
    Error error = last_error("cannot write " + temporary);
    DeleteFileW(wide_name.c_str());
    return fail(std::move(error));
  }
  return temporary;
}

// Takes over the temporary: on return it has either become the target or a delete of it was
// attempted. The flags decide whether an existing target is replaced.
Status move_temporary(const std::string& temporary, std::string_view path, DWORD flags) {
  const std::wstring from = win::wide(temporary);
  const std::wstring to = win::wide(path);
  for (int attempt = 0;; ++attempt) {
    // Write-through makes the call return only once the move has reached the disk.
    if (MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return ok();
    const DWORD code = GetLastError();
    // An existing target without the replace flag is not a transient failure, so write_file_new
    // reports it at once instead of waiting a second.
    if (!transient(code) || attempt >= RETRIES) {
      DeleteFileW(from.c_str());
      return fail(error_from_code("cannot replace " + std::string(path), static_cast<long>(code)));
    }
    Sleep(RETRY_MS);
  }
}

}  // namespace

Result<std::string> read_file(std::string_view path) {
  const std::string name(path);
  const std::wstring wide_name = win::wide(path);
  // Delete sharing lets a writer rename a new version over the file while it is being read.
  constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    raw = CreateFileW(wide_name.c_str(), GENERIC_READ, SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw != INVALID_HANDLE_VALUE) break;
    const DWORD code = GetLastError();
    // Only a sharing violation is worth waiting for here. A missing file or refused access is
    // reported immediately.
    if (code != ERROR_SHARING_VIOLATION || attempt >= RETRIES) {
      return fail(error_from_code("cannot open " + name, static_cast<long>(code)));
    }
    Sleep(RETRY_MS);
  }
  Handle file(raw);
  std::string out;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return fail(last_error("cannot read " + name));
    // A successful read of 0 bytes is the end of the file. An empty file therefore gives an empty
    // string, not an error.
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

Status write_file_atomic(std::string_view path, std::string_view bytes) {
  auto temporary = write_temporary(path, bytes);
  if (!temporary) return fail(temporary.error());
  return move_temporary(*temporary, path, MOVEFILE_REPLACE_EXISTING);
}

Status write_file_new(std::string_view path, std::string_view bytes) {
  auto temporary = write_temporary(path, bytes);
  if (!temporary) return fail(temporary.error());
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return move_temporary(*temporary, path, 0);
}

Status rename_file(std::string_view from, std::string_view to) {
  // A single try, unlike move_temporary: a target held open by another program fails at once, and
  // the source stays in place.
  if (!MoveFileExW(win::wide(from).c_str(), win::wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(last_error("cannot rename " + std::string(from)));
  }
  return ok();
}

Status remove_file(std::string_view path) {
  // DeleteFileW refuses folders and read-only files; the attribute is not cleared here as
  // remove_tree does.
  if (!DeleteFileW(win::wide(path).c_str())) return fail(last_error("cannot remove " + std::string(path)));
  return ok();
}

// Tries the folder itself first and climbs only when a parent is missing. For C:\a\b\c with only
// C:\a present, the first call fails with ERROR_PATH_NOT_FOUND, the recursion creates C:\a\b, and
// the second call creates the rest.
Status create_dirs(std::string_view path) {
  const std::string name(path);
  const std::wstring wide_name = win::wide(path);
  if (CreateDirectoryW(wide_name.c_str(), nullptr)) return ok();
  const long code = last_error_code();
  if (code == ERROR_ALREADY_EXISTS) {
    // The existing entry may be a file, which cannot serve as the folder; then the original code
    // is reported.
    const DWORD attributes = GetFileAttributesW(wide_name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ok();
    return fail(error_from_code("cannot create the folder " + name, code));
  }
  const std::string_view parent = parent_folder(path);
  // Other failures, such as refused access, are not cured by creating parents. Each parent must be
  // non-empty and shorter than its path, so the recursion ends.
  if (code != ERROR_PATH_NOT_FOUND || parent.empty() || parent.size() >= path.size()) {
    return fail(error_from_code("cannot create the folder " + name, code));
  }
  if (Status made = create_dirs(parent); !made) return made;
  // Another process may have created the folder in between, which is success too.
  if (CreateDirectoryW(wide_name.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return ok();
  return fail(last_error("cannot create the folder " + name));
}

Result<std::vector<std::string>> list_dir(std::string_view path) {
  const std::string name(path);
  const std::wstring pattern = win::wide(join_path(path, "*"));
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the 8.3 names, which are not used here. The first entry arrives
  // with this call, hence the do-while below.
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> out;
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return out;  // a drive root with no entries
    return fail(last_error("cannot list " + name));
  }
  do {
    const std::wstring_view entry = found.cFileName;
    if (entry != L"." && entry != L"..") out.push_back(win::narrow(entry));
  } while (FindNextFileW(find, &found));
  // FindNextFileW returns false both at the end and on failure, and only the code tells them
  // apart. It is read before FindClose can change it.
  const long code = last_error_code();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return fail(error_from_code("cannot list " + name, code));
  return out;
}

FileKind file_kind(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::wide(path).c_str(), GetFileExInfoStandard, &data)) return FileKind::Missing;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::File;
}

std::string absolute_path(std::string_view path) {
  if (path.empty() || windows_fully_qualified(path)) return std::string(path);
  const std::wstring wide_path = win::wide(path);
  std::wstring buffer(MAX_PATH, L'\0');
  // On success the result is the length without the terminating zero; when the buffer is too small
  // it is the size needed with it. A 300-character path gives 301 at first, the buffer grows from
  // 260 to 301, and the second call returns 300, which is below 301.
  for (;;) {
    const DWORD size = GetFullPathNameW(wide_path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // When the system cannot resolve the path, it comes back as given.
    if (size == 0) return std::string(path);
    if (size < buffer.size()) return win::narrow(std::wstring_view(buffer.data(), size));
    buffer.resize(size);
  }
}

std::optional<std::string> canonical_path(std::string_view path) {
  // Access 0 is enough to ask for the name and needs no right to read the content.
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder.
  Handle file(CreateFileW(win::wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return std::nullopt;
    if (size < buffer.size()) {
      // Trims the unused rest of the buffer, so the prefix tests and the conversion see the path
      // alone.
      buffer.resize(size);
      break;
    }
    buffer.resize(size);
  }
  // The longer prefix is tested first because the shorter one matches it too. \\?\UNC\server\share
  // loses 8 characters and regains two backslashes, giving \\server\share; \\?\C:\x loses 4 and
  // gives C:\x.
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + win::narrow(std::wstring_view(buffer).substr(8));
  if (buffer.starts_with(L"\\\\?\\")) return win::narrow(std::wstring_view(buffer).substr(4));
  return win::narrow(buffer);
}

std::optional<std::string> short_path(std::string_view path) {
  const std::wstring wide_path = win::wide(path);
  std::wstring buffer(MAX_PATH, L'\0');
  // Grows the buffer by the same length rule as in absolute_path.
  for (;;) {
    const DWORD size = GetShortPathNameW(wide_path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::nullopt;
    if (size < buffer.size()) return win::narrow(std::wstring_view(buffer.data(), size));
    buffer.resize(size);
  }
}

Status copy_file(std::string_view from, std::string_view to) {
  // FALSE lets an existing target be overwritten.
  if (!CopyFileW(win::wide(from).c_str(), win::wide(to).c_str(), FALSE)) {
    return fail(last_error("cannot copy " + std::string(from)));
  }
  return ok();
}

std::string native_separators(std::string_view path) {
  std::string out(path);
  // Working on single bytes is correct in UTF-8: the byte of "/" does not occur inside a
  // multi-byte character.
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::optional<std::chrono::seconds> age_of(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(win::wide(path).c_str(), GetFileExInfoStandard, &info)) return std::nullopt;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // FILETIME counts 100 ns.
  return std::chrono::seconds((ticks(now) - ticks(info.ftLastWriteTime)) / 10'000'000);
}

bool not_found(const Error& error) {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

// Two codes, because the calls differ: a move onto an existing name gives ERROR_ALREADY_EXISTS,
// while CreateFileW with CREATE_NEW gives ERROR_FILE_EXISTS.
bool already_exists(const Error& error) {
  return error.code == ERROR_ALREADY_EXISTS || error.code == ERROR_FILE_EXISTS;
}

}  // namespace zepa::os

namespace zepa::os {

Result<OutputFile> OutputFile::create(std::string_view path, Contents) {
  // Others may read the file while it is written, but not open it for writing or delete it.
  const HANDLE handle = CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_error(path));
  return OutputFile(reinterpret_cast<std::intptr_t>(handle));
}

Status OutputFile::write(std::string_view bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    // Cut to 1 GiB so that the length fits a DWORD; 3 GiB takes at least three calls.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), part, &written, nullptr)) return fail(last_error("cannot write"));
    bytes.remove_prefix(written);
  }
  return ok();
}

Status OutputFile::close() {
  if (handle_ == CLOSED) return ok();
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Cleared before CloseHandle, so the destructor does nothing after an explicit close, even a
  // failed one.
  handle_ = CLOSED;
  if (!CloseHandle(handle)) return fail(last_error("cannot close"));
  return ok();
}


// Append access without general write access makes the system put each write at the end of the
// file. The right to read attributes is there for the link check.
Result<OutputFile> OutputFile::append(std::string_view path) {
  // The link itself is opened, not what it names, so that it can be seen and refused.
  Handle handle(CreateFileW(win::wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return fail(last_error(path));
  BY_HANDLE_FILE_INFORMATION info{};
  // Asked of the open handle, not the path, so the answer concerns the very file that will be
  // written.
  if (!GetFileInformationByHandle(handle.get(), &info)) return fail(last_error(path));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1) {
    return fail(std::string(path) + ": a link is not written to");
  }
  // The new owner exists before the old one lets go, and neither step can throw, so the handle is
  // not lost or closed twice.
  OutputFile file(reinterpret_cast<std::intptr_t>(handle.get()));
  (void)handle.release();
  return file;
}

Result<HeldFile> HeldFile::open(std::string_view path) {
  // Sharing works both ways: the open also fails while another program has the file open for
  // writing.
  const HANDLE handle = CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_error(path));
  return HeldFile(reinterpret_cast<std::intptr_t>(handle));
}

HeldFile::~HeldFile() {
  if (handle_ != CLOSED) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::string> HeldFile::read_all() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  // Reading moves the handle's own position, so it is set back for each call. Two threads calling
  // this on one object would disturb each other.
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return fail(last_error("cannot read"));
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) return fail(last_error("cannot read"));
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

Status remove_tree(std::string_view path) {
  const std::wstring name = win::wide(path);
  // The attributes are those of the entry itself; for a link they do not describe its target.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error("cannot remove " + std::string(path)));
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or folder link is a directory entry: removing it leaves its target alone.
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Windows refuses to delete a read-only file or folder. If clearing the attribute fails, the
  // delete below fails and reports it.
  if (!link && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  Status first = ok();
  if (folder && !link) {
    // A folder that cannot be listed counts as empty; if it has entries, RemoveDirectoryW fails
    // and reports it. One failing entry does not stop the others, and the first failure is kept.
    for (const std::string& entry : list_dir(path).value_or(std::vector<std::string>{})) {
      if (Status removed = remove_tree(join_path(path, entry)); !removed && first) first = removed;
    }
  }
  // The directory bit alone picks the call, for links too: a junction needs RemoveDirectoryW, a
  // symbolic link to a file DeleteFileW.
  const BOOL removed = folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
  if (!removed && first) return fail(last_error("cannot remove " + std::string(path)));
  return first;
}

bool plain_folder(std::string_view path) {
  WIN32_FIND_DATAW found{};
  // A search for the exact path is used because its result carries the reparse tag, which
  // GetFileAttributesW does not give.
  const HANDLE find = FindFirstFileExW(win::wide(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  // dwReserved0 holds the reparse tag of a reparse point.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || !IsReparseTagNameSurrogate(found.dwReserved0);
}

}  // namespace zepa::os
