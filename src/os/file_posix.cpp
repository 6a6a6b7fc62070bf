/*
 * Carries out the whole-file operations with POSIX and Linux calls. Both write_file functions go
 * through write_temporary, which leaves a complete, flushed and closed file beside the target;
 * they differ in how they publish it: rename replaces an existing name, renameat2 or a hard link
 * refuses one. A failure after the temporary was created unlinks it again. Errors are built from
 * errno, so the error or its code is taken before any cleanup call that could overwrite it.
 */
#include "os/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/error.hpp"
#include "os/file_internal.hpp"

namespace zepa::os {
namespace {

// Sole owner of a descriptor, so an early return closes it. A negative value means there is
// nothing to close, which covers both a failed open and the state after release or close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now so that a failing close is seen.
  bool close() {
    // Forgotten before the system call: Linux frees the descriptor even when close reports an
    // error, and a second close from the destructor could hit a number another thread has just
    // been given.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The system calls need a terminating zero, which a string_view does not promise. Used inline as
// path_of(path).c_str(), the copy lives until the end of that full expression.
std::string path_of(std::string_view path) { return std::string(path); }

// Writes the bytes to a fresh temporary file beside `path` and returns its name.
Result<std::string> write_temporary(std::string_view path, std::string_view bytes) {
  remove_stale_temporaries(path);
  std::string temporary = temporary_name(path);
  // O_EXCL makes the open fail if the name is taken, so two writers cannot share a temporary. That
  // failure unlinks nothing, because the file would belong to someone else.
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(last_error("cannot create " + temporary));
  std::size_t done = 0;
  // A write may take fewer bytes than asked. With 10000 bytes and a first write of 4096, the next
  // one starts at offset 4096 and asks for 5904.
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      Error error = last_error("cannot write " + temporary);
      ::unlink(temporary.c_str());
      return fail(std::move(error));
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Flushed before the rename, so that a crash cannot leave an empty file under the old name.
  if (::fdatasync(fd.get()) != 0 || !fd.close()) {
    // After a failed fdatasync the descriptor is still open and the destructor closes it;
    // unlinking an open file is allowed here.
    Error error = last_error("cannot write " + temporary);
    ::unlink(temporary.c_str());
    return fail(std::move(error));
  }
  return temporary;
}

}  // namespace

Result<std::string> read_file(std::string_view path) {
  const std::string name = path_of(path);
  // The descriptor stays on the file it opened even when a rename puts a new version under the
  // name, so the loop does not mix two versions.
  Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_error("cannot open " + name));
  std::string out;
  char buffer[16384];
  // Reads until a read gives 0 instead of asking for the size first. A 40000-byte file typically
  // arrives as 16384, 16384 and 7232 bytes, then 0.
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_error("cannot read " + name));
    if (got == 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

Status write_file_atomic(std::string_view path, std::string_view bytes) {
  auto temporary = write_temporary(path, bytes);
  if (!temporary) return fail(temporary.error());
  const std::string name = path_of(path);
  if (::rename(temporary->c_str(), name.c_str()) != 0) {
    Error error = last_error("cannot replace " + name);
    ::unlink(temporary->c_str());
    return fail(std::move(error));
  }
  return ok();
}

Status write_file_new(std::string_view path, std::string_view bytes) {
  auto temporary = write_temporary(path, bytes);
  if (!temporary) return fail(temporary.error());
  const std::string name = path_of(path);
  // The flag makes the existence check and the rename one step; with a separate check two
  // processes could both find the name free.
  int result = ::renameat2(AT_FDCWD, temporary->c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a hard link is just as exclusive.
    result = ::link(temporary->c_str(), name.c_str());
  }
  // After the link the temporary is a second name of the published file and must go. After a
  // successful renameat2 it is gone already, so the unlink's result is ignored.
  Error error;
  if (result != 0) error = last_error("cannot create " + name);
  ::unlink(temporary->c_str());
  if (result != 0) return fail(std::move(error));
  return ok();
}

Status rename_file(std::string_view from, std::string_view to) {
  const std::string source = path_of(from);
  if (::rename(source.c_str(), path_of(to).c_str()) != 0) return fail(last_error("cannot rename " + source));
  return ok();
}

std::optional<std::string> canonical_path(std::string_view path) {
  // With a null buffer realpath allocates the result itself, and the caller has to free it.
  char* resolved = ::realpath(path_of(path).c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::optional<std::string> short_path(std::string_view) { return std::nullopt; }

// The source is read completely before the target is opened, so an unreadable source leaves the
// target untouched. The explicit close reports errors that the destructor would drop.
Status copy_file(std::string_view from, std::string_view to) {
  const auto bytes = read_file(from);
  if (!bytes) return fail(bytes.error());
  auto file = OutputFile::create(to);
  if (!file) return fail(file.error());
  if (auto wrote = file->write(*bytes); !wrote) return wrote;
  if (auto closed = file->close(); !closed) return closed;
  // As on Windows the copy keeps what the file may do: an installed program must still run.
  struct stat source {};
  const std::string from_name = path_of(from), to_name = path_of(to);
  if (::stat(from_name.c_str(), &source) != 0) return fail(last_error("cannot read " + from_name));
  // The mask drops the file type from st_mode: 0100755 becomes 0755. chmod is needed because the
  // mode given to open is cut by the umask and ignored for an existing file.
  if (::chmod(to_name.c_str(), source.st_mode & 07777) != 0) return fail(last_error("cannot change " + to_name));
  return ok();
}

Status remove_file(std::string_view path) {
  const std::string name = path_of(path);
  if (::unlink(name.c_str()) != 0) return fail(last_error("cannot remove " + name));
  return ok();
}

// Tries the folder itself first and climbs only when a parent is missing. For a/b/c with only a
// present, mkdir fails with ENOENT, the recursion creates a/b, and the second mkdir creates a/b/c.
Status create_dirs(std::string_view path) {
  const std::string name = path_of(path);
  if (::mkdir(name.c_str(), 0777) == 0) return ok();
  const long code = last_error_code();
  if (code == EEXIST) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ok();
    return fail(error_from_code("cannot create the folder " + name, code));
  }
  const std::string_view parent = parent_folder(path);
  // Only ENOENT can be cured by creating parents. The recursion ends because each parent must be
  // non-empty and shorter than its path.
  if (code != ENOENT || parent.empty() || parent.size() >= path.size()) {
    return fail(error_from_code("cannot create the folder " + name, code));
  }
  if (Status made = create_dirs(parent); !made) return made;
  // Another process may have created the folder between the two calls, which is success too.
  if (::mkdir(name.c_str(), 0777) == 0 || errno == EEXIST) return ok();
  return fail(last_error("cannot create the folder " + name));
}

Result<std::vector<std::string>> list_dir(std::string_view path) {
  const std::string name = path_of(path);
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) return fail(last_error("cannot list " + name));
  std::vector<std::string> out;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") out.emplace_back(entry_name);
  }
  const long code = errno;
  ::closedir(dir);
  if (code != 0) return fail(error_from_code("cannot list " + name, code));
  return out;
}

FileKind file_kind(std::string_view path) {
  struct stat info {};
  // Links are followed: a link to a file is a File, and one whose target is gone is Missing.
  if (::stat(path_of(path).c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISDIR(info.st_mode)) return FileKind::Folder;
  return S_ISREG(info.st_mode) ? FileKind::File : FileKind::Missing;
}

std::string absolute_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  char* here = ::getcwd(nullptr, 0);
  // Without a known current folder the path comes back still relative.
  if (here == nullptr) return std::string(path);
  std::string out = join_path(here, path);
  std::free(here);
  return out;
}

std::string native_separators(std::string_view path) { return std::string(path); }

std::optional<std::chrono::seconds> age_of(std::string_view path) {
  struct stat info {};
  if (::stat(path_of(path).c_str(), &info) != 0) return std::nullopt;
  const auto written = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  // Negative when the file's time lies in the future, for instance after the clock was set back.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - written);
}

// ENOTDIR arises when a middle part of the path is a file, as in a/b where a is a file.
bool not_found(const Error& error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool already_exists(const Error& error) { return error.code == EEXIST; }

}  // namespace zepa::os

namespace zepa::os {

Result<OutputFile> OutputFile::create(std::string_view path, Contents contents) {
  const std::string name = path_of(path);
  // The umask cuts these modes: with 022, 0666 becomes 0644 and 0777 becomes 0755. They apply only
  // when the file is created here.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, contents == Contents::Program ? 0777 : 0666);
  if (fd < 0) return fail(last_error(name));
  return OutputFile(fd);
}

Status OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_error("cannot write"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

Status OutputFile::close() {
  // A second close, or one on a moved-from object, does nothing and succeeds, so the destructor
  // may follow an explicit close.
  if (handle_ == CLOSED) return ok();
  const int fd = static_cast<int>(handle_);
  handle_ = CLOSED;
  if (::close(fd) != 0) return fail(last_error("cannot close"));
  return ok();
}


Result<OutputFile> OutputFile::append(std::string_view path) {
  const std::string name = path_of(path);
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_APPEND puts each write
  // at the current end of the file.
  Fd fd(::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(last_error(name));
  struct stat info {};
  // Asked of the open descriptor, not the path, so the answer concerns the very file that will be
  // written.
  if (::fstat(fd.get(), &info) != 0) return fail(last_error(name));
  if (info.st_nlink > 1 || !S_ISREG(info.st_mode)) return fail(name + ": a link is not written to");
  const int kept = fd.get();
  (void)fd.release();
  return OutputFile(kept);
}

Result<HeldFile> HeldFile::open(std::string_view path) {
  const std::string name = path_of(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_error(name));
  return HeldFile(fd);
}

HeldFile::~HeldFile() {
  if (handle_ != CLOSED) ::close(static_cast<int>(handle_));
}

Result<std::string> HeldFile::read_all() {
  const int fd = static_cast<int>(handle_);
  std::string out;
  char buffer[65536];
  // pread takes its own offset and leaves the descriptor's position alone, so each call starts at
  // byte 0 without a seek.
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_error("cannot read"));
    if (got == 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

Status remove_tree(std::string_view path) {
  const std::string name = path_of(path);
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return fail(last_error("cannot remove " + name));
  Status first = ok();
  if (S_ISDIR(info.st_mode)) {
    // A folder that cannot be listed counts as empty here; if it has entries, the rmdir below
    // fails and reports it. One failing entry does not stop the others.
    for (const std::string& entry : list_dir(path).value_or(std::vector<std::string>{})) {
      if (Status removed = remove_tree(join_path(path, entry)); !removed && first) first = removed;
    }
    // Tried even after an entry failed, but then the earlier failure is the one returned.
    if (::rmdir(name.c_str()) != 0 && first) return fail(last_error("cannot remove " + name));
    return first;
  }
  // A symbolic link is unlinked itself, whatever it points to.
  if (::unlink(name.c_str()) != 0) return fail(last_error("cannot remove " + name));
  return ok();
}

bool plain_folder(std::string_view path) {
  struct stat info {};
  // lstat looks at the link itself, so a link to a folder gives false, unlike in file_kind.
  return ::lstat(path_of(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zepa::os
