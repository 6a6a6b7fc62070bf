/*
 * Seals and opens byte strings with the Windows data protection API, which here ties the result to
 * the current Windows user.
 */
#include "cloud/cloud.hpp"

#include "os/win.hpp"

#include <dpapi.h>

namespace zepa::cloud {

std::optional<std::string> protect(std::string_view bytes, Direction direction) {
  DATA_BLOB input{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB output{};
  const BOOL done = direction == Direction::Protect
                        ? CryptProtectData(&input, L"ZEPA", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)
                        : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                             &output);
  if (!done || output.pbData == nullptr) return std::nullopt;
  // The API allocates the output itself, so it is copied before LocalFree() gives it back.
  std::string out(reinterpret_cast<const char*>(output.pbData), output.cbData);
  LocalFree(output.pbData);
  return out;
}

}  // namespace zepa::cloud
