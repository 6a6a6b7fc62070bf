#include "os/shell.hpp"

#include "os/error.hpp"
#include "os/file.hpp"
#include "os/win.hpp"

#include <shellapi.h>

namespace zepa::os {

Status shell_open(std::string_view url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win::wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail("Windows could not open " + std::string(url));
  return ok();
}

Status start_program(std::string_view path) {
  // The program is named on its own and its command line is quoted, so a path with blanks can
  // never start a different program that lies on a prefix of it ("C:\Program.exe").
  const std::wstring program = win::wide(path);
  std::wstring line = win::wide(quote_argument(path));
  const std::string_view folder = parent_folder(path);
  const std::wstring working = win::wide(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : working.c_str(), &startup, &info)) {
    return fail(last_error(path));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return ok();
}

}  // namespace zepa::os
