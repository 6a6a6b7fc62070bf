/*
 * Fetches the last error code and the system's wording for a code, converted to UTF-8.
 */
#include "os/error.hpp"

#include "os/error_internal.hpp"
#include "os/win.hpp"

namespace zepa::os {

long last_error_code() { return static_cast<long>(GetLastError()); }

std::string raw_system_message(long code) {
  wchar_t* buffer = nullptr;
  // Windows allocates the buffer, so the argument is really the address of the pointer. Inserts
  // such as %1 stay as they are, because no arguments are passed to fill them.
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (buffer == nullptr) return {};
  std::string text = size == 0 ? std::string() : win::narrow(std::wstring_view(buffer, size));
  LocalFree(buffer);
  return text;
}

}  // namespace zepa::os
