/*
 * Reads and writes string values in the Windows registry through the wide-character API,
 * converting the text on the way in and out. A single value is read without opening its key;
 * listing and writing open a handle of their own and close it before returning. A failed read or
 * open for listing gives nothing, while a failed write gives an error built from the system's
 * code.
 */
#include "os/registry.hpp"

#include "os/error.hpp"
#include "os/win.hpp"

namespace zepa::os {
namespace {

// The size of the stack buffer, terminator included; a longer value makes RegGetValueW fail, and
// reg_str then returns nothing.
constexpr DWORD VALUE_UNITS = 1024;
constexpr DWORD NAME_UNITS = 256;

HKEY handle_of(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

}  // namespace

std::optional<std::string> reg_str(RegistryRoot root, std::string_view key, std::string_view value) {
  wchar_t buffer[VALUE_UNITS];
  // In bytes, not characters: the buffer's size going in, the size of the data coming out.
  DWORD bytes = sizeof buffer;
  // RRF_RT_REG_SZ accepts REG_EXPAND_SZ too and expands it; asking for RRF_RT_REG_EXPAND_SZ
  // without RRF_NOEXPAND makes every call fail with ERROR_INVALID_PARAMETER.
  if (RegGetValueW(handle_of(root), win::wide(key).c_str(), win::wide(value).c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size returned counts the terminator, so trailing zeros are cut off before the conversion.
  std::size_t units = bytes / sizeof(wchar_t);
  while (units > 0 && buffer[units - 1] == L'\0') --units;
  return win::narrow(std::wstring_view(buffer, units));
}

std::optional<std::vector<std::string>> reg_subkeys(RegistryRoot root, std::string_view key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(handle_of(root), win::wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[NAME_UNITS];
    // Set again in every round, because the call replaces the capacity with the length of the name
    // it returned.
    DWORD units = NAME_UNITS;
    // Any error ends the list, the normal end of the enumeration as well as a name too long for
    // the buffer.
    if (RegEnumKeyExW(opened, index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(win::narrow(std::wstring_view(name, units)));
  }
  RegCloseKey(opened);
  return names;
}

Status reg_set_str(RegistryRoot root, std::string_view key, const std::optional<std::string>& value,
                   std::string_view data) {
  HKEY opened = nullptr;
  const LSTATUS created = RegCreateKeyExW(handle_of(root), win::wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_WRITE, nullptr, &opened, nullptr);
  if (created != ERROR_SUCCESS) return fail(error_from_code("cannot open the registry key", created));
  // Kept in a variable because both its pointer and its length are needed; the size written
  // includes the terminating zero.
  const std::wstring units = win::wide(data);
  const LSTATUS written =
      RegSetValueExW(opened, value ? win::wide(*value).c_str() : nullptr, 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(units.c_str()), static_cast<DWORD>((units.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  if (written != ERROR_SUCCESS) return fail(error_from_code("cannot write the registry value", written));
  return ok();
}

}  // namespace zepa::os
