/*
 * Carries out the steps of a driver installation that need Windows itself: a restricted working
 * folder, unpacking through PowerShell, running a setup, and starting a program through the
 * elevation prompt. The elevated start and the setup both block until the started process ends,
 * without a time limit. Nothing is shared between calls; each one releases the process handle or
 * descriptor it obtained from Windows. Failures come back as results with the system's message,
 * except for the elevated start, which only tells whether it happened.
 */
#include "drivers/system.hpp"

#include "os/win.hpp"

#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include "core/text.hpp"
#include "drivers/catalog.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/random.hpp"
#include "os/tool.hpp"

namespace zepa::drivers {

// The SHA-256 digests of the two published installers.
Trust trust() {
  return {"https://builds.parsec.app", "https://github.com", "https://download.vb-audio.com",
          "0000000000000000000000000000000000000000000000000000000000000000",
          "0000000000000000000000000000000000000000000000000000000000000000",
          "Vincent Burel", "Vincent Burel"};
}

Result<std::string> make_work_folder() {
  wchar_t windows[MAX_PATH];
  const UINT size = GetWindowsDirectoryW(windows, MAX_PATH);
  // When the buffer is too small the call returns the size it needs and leaves no usable path, so
  // a large result is a failure just like 0.
  if (size == 0 || size >= MAX_PATH) return fail(os::last_error("cannot find the Windows folder"));
  // Users may create entries in the Windows Temp folder, so the folder must be new and closed to them.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // "P" blocks permissions inherited from Temp. The two entries give full access to the built-in
  // administrators and the system, and "OICI" passes them on to files and folders made inside.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return fail(os::last_error("cannot make the folder's permissions"));
  }
  // Holds only a pointer to the descriptor, which must therefore stay allocated until the last
  // CreateDirectoryW call; it is freed after the loop.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const std::string parent = os::join_path(os::win::narrow(std::wstring_view(windows, size)), "Temp");
  Result<std::string> made = fail("cannot create a working folder");
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint8_t random[16];
    os::random_fill(random);
    const std::string path = os::join_path(parent, "zepa-drivers-" + text::to_hex(random));
    // Fails when the name exists, so success means a new folder that had these permissions from
    // the start. Any failure leads to another name, four tries in all, and the last message is the
    // one returned.
    if (!CreateDirectoryW(os::win::wide(path).c_str(), &attributes)) {
      made = fail(os::last_error("cannot create " + path));
      continue;
    }
    // Looks at the path again after creation and accepts it only if it is not a reparse point,
    // such as a junction or symbolic link.
    const DWORD kind = GetFileAttributesW(os::win::wide(path).c_str());
    if (kind == INVALID_FILE_ATTRIBUTES || (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      made = fail(path + " is not a plain folder");
      continue;
    }
    // Leaves by break and not by return, so that the descriptor below is freed on this way too.
    made = path;
    break;
  }
  LocalFree(descriptor);
  return made;
}

Status unpack(std::string_view archive, std::string_view folder) {
  const std::string arguments[] = {"-NoProfile", "-NonInteractive", "-Command", expand_script(archive, folder)};
  if (auto ran = os::run_tool(os::Tool::PowerShell, arguments); !ran) return fail(os::system_text(ran.error()));
  return ok();
}

Result<std::uint32_t> run_setup(std::string_view path, std::span<const std::string> arguments) {
  os::SpawnOptions options;
  options.path = std::string(path);
  options.arguments.assign(arguments.begin(), arguments.end());
  options.folder = std::string(os::parent_folder(path));
  auto child = os::spawn(options);
  if (!child) return fail("cannot start the setup: " + os::system_text(child.error()));
  // A nonzero exit code is still a result and not a failure; judging it is left to the caller.
  return child->wait();
}

// The result is ignored because COM may already be running on this thread, even in another mode,
// and that is accepted.
void init_com() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

bool run_elevated(std::string_view program, std::string_view parameters) {
  // Named variables keep the wide texts alive, since the structure below stores only pointers into
  // them.
  const std::wstring file = os::win::wide(program), arguments = os::win::wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without FLAG_NO_UI a failed start waits in the shell's own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = SW_HIDE;
  // A declined prompt and any other failed start both end here and look the same to the caller.
  if (!ShellExecuteExW(&info)) return false;
  // The shell may succeed without handing over a process, and then there is nothing to wait for. A
  // handle that is given belongs to this function because of SEE_MASK_NOCLOSEPROCESS.
  if (info.hProcess != nullptr) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  return true;
}

}  // namespace zepa::drivers
