// Children inherit exactly their standard handles: the handles are made inheritable only to
// be named in PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so no other inheritable handle of this
// process (another thread may be spawning too) reaches them.
#include "os/process.hpp"

#include <algorithm>
#include <vector>

#include "os/error.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Opened for reading and writing, so it serves as input or as output. A closed Pipe means failure,
// with the last error still set for spawn to report.
Pipe inheritable_null() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                  OPEN_EXISTING, 0, nullptr);
  return null == INVALID_HANDLE_VALUE ? Pipe() : Pipe(reinterpret_cast<std::intptr_t>(null));
}

}  // namespace

Result<std::size_t> Pipe::read(std::span<std::uint8_t> buffer) {
  if (!is_open()) return std::size_t{0};
  DWORD got = 0;
  // The count is a 32-bit DWORD: an uncapped 4 GiB buffer would become 0 and its empty read would
  // pass for the end of the stream. Capped, it asks for 1 GiB, and the caller reads on.
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (ReadFile(as_handle(handle_), buffer.data(), size, &got, nullptr)) return std::size_t{got};
  // The writer has closed its end: the end of the stream, not a failure.
  if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return fail(last_error("read from a pipe"));
}

Status Pipe::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(as_handle(handle_), bytes.data(), size, &put, nullptr)) return fail(last_error("write to a pipe"));
    // WriteFile may take fewer bytes than offered, so the loop goes on from the first one not yet
    // written.
    bytes = bytes.subspan(put);
  }
  return ok();
}

void Pipe::close() {
  if (is_open()) CloseHandle(as_handle(release()));
}

void Process::release_handle() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

Status Process::kill() {
  if (handle_ == -1 || exit_code_) return ok();
  // The 1 becomes the child's exit code, which a later wait() returns. Termination is only started
  // here; wait() tells when it is complete.
  if (TerminateProcess(as_handle(handle_), 1)) return ok();
  // Saved now, because the wait below may replace the last error.
  const long code = last_error_code();
  // Access is denied to a process that has already ended.
  if (WaitForSingleObject(as_handle(handle_), 0) == WAIT_OBJECT_0) return ok();
  return fail(error_from_code("TerminateProcess", code));
}

Result<std::uint32_t> Process::wait() {
  // The code is kept after the first successful wait, so further calls return at once.
  if (exit_code_) return *exit_code_;
  if (handle_ == -1) return fail("no program to wait for");
  if (WaitForSingleObject(as_handle(handle_), INFINITE) == WAIT_FAILED) return fail(last_error("wait for a program"));
  DWORD code = 0;
  // Asked only after the wait, since a process still running would report STILL_ACTIVE (259) as
  // its code.
  if (!GetExitCodeProcess(as_handle(handle_), &code)) return fail(last_error("GetExitCodeProcess"));
  exit_code_ = code;
  return *exit_code_;
}

Result<Process> spawn(const SpawnOptions& options) {
  Process process;
  // These close when spawn returns, on success or failure. If our copy of an output's write end
  // stayed open, reading that stream would never reach its end after the child exits.
  Pipe child_ends[3];
  Pipe* parent_ends[3] = {&process.input, &process.output, &process.error};
  const Connect connects[3] = {options.input, options.output, options.error};
  for (int i = 0; i < 3; ++i) {
    if (connects[i] == Connect::Null) {
      child_ends[i] = inheritable_null();
      if (!child_ends[i].is_open()) return fail(last_error("NUL"));
      continue;
    }
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return fail(last_error("CreatePipe"));
    // The child reads stream 0, so it gets the read end and we keep the write end; for 1 and 2 it
    // is the other way round.
    const bool child_reads = i == 0;
    child_ends[i] = Pipe(reinterpret_cast<std::intptr_t>(child_reads ? read : write));
    *parent_ends[i] = Pipe(reinterpret_cast<std::intptr_t>(child_reads ? write : read));
    // CreatePipe without attributes makes both ends non-inheritable. Only the child's end is
    // switched, as handles named in the list must be inheritable.
    SetHandleInformation(child_reads ? read : write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  // The attribute list refers to this array without copying it, so the array must live until the
  // list is deleted.
  HANDLE handles[3];
  for (int i = 0; i < 3; ++i) handles[i] = as_handle(child_ends[i].native());

  SIZE_T size = 0;
  // This first call is expected to fail; it only reports the bytes a list with one attribute
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(last_error("InitializeProcThreadAttributeList"));
  const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                                nullptr, nullptr);
  // Read at once, before the conversions and calls below can change the last error.
  const long list_error = last_error_code();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  startup.lpAttributeList = list;
  const std::wstring program = win::wide(options.path);
  // A separate, writable string, because CreateProcessW may modify the command line it is given.
  std::wstring line = win::wide(command_line(options.path, options.arguments));
  PROCESS_INFORMATION info{};
  DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  // Created suspended, the child cannot run an instruction until it has been put into the job and
  // resumed below.
  if (options.job) flags |= CREATE_SUSPENDED;
  const std::wstring folder = win::wide(options.folder);
  // Inheritance has to be on (TRUE) for the handle list to apply; the list then narrows it to the
  // three handles.
  const auto create = [&](DWORD extra) {
    return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags | extra, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
  };
  const bool breakaway = options.breakaway == Breakaway::Yes;
  // Without the handle list no process is created at all.
  BOOL started = listed && create(breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0);
  // A job without JOB_OBJECT_LIMIT_BREAKAWAY_OK refuses the flag with access denied.
  if (listed && !started && breakaway) started = create(0);
  // Taken before the list is deleted, which could change it. After a retry this is the second
  // attempt's error, the first one's being dropped.
  const long code = listed ? last_error_code() : list_error;
  DeleteProcThreadAttributeList(list);
  if (!started) return fail(error_from_code(options.path, code));
  if (options.job) {
    (void)AssignProcessToJobObject(as_handle(options.job->native()), info.hProcess);
    // Runs even if joining the job failed, or the child would stay suspended for good.
    ResumeThread(info.hThread);
  }
  CloseHandle(info.hThread);
  // The process handle now belongs to process, and release_handle closes it.
  process.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  process.pid_ = info.dwProcessId;
  return process;
}

std::uint32_t own_process_id() { return GetCurrentProcessId(); }

Job::~Job() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

std::optional<Job> make_job() {
  // Null attributes make the handle non-inheritable, so no child can hold the job open after this
  // process has gone.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return std::nullopt;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // Without the limit the job still holds the children together; it is kept in use.
  (void)SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return Job(reinterpret_cast<std::intptr_t>(job));
}

}  // namespace zepa::os
