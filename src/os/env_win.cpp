/*
 * Gives the process's arguments, environment and known folders through the wide Windows calls,
 * turned into UTF-8. Both environment readers go through get_env_wide and differ only in what they
 * do with invalid UTF-16. Buffers that Windows allocates are freed here, each with the function
 * that belongs to its call.
 */
#include "os/env.hpp"

#include "os/win.hpp"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace zepa::os {

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(win::narrow(list[i]));
  // The list and its strings are one block, so a single call frees them all.
  LocalFree(list);
  return out;
}

namespace {

std::optional<std::wstring> get_env_wide(std::string_view name) {
  const std::wstring key = win::wide(name);
  // A size of 0 means either a missing or an empty variable, and only the last error tells them
  // apart. It is cleared first so that an older error can't be mistaken for this call's.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  // The first call counts the terminator and the second doesn't. For "abc" they return 4 and 3,
  // and the resize cuts the terminator off.
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(key.c_str(), value.data(), size);
  value.resize(size);
  return value;
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
  const std::optional<std::wstring> value = get_env_wide(name);
  if (!value) return std::nullopt;
  return win::narrow(*value);
}

std::optional<std::string> get_env_text(std::string_view name) {
  const std::optional<std::wstring> value = get_env_wide(name);
  if (!value) return std::nullopt;
  std::string text = win::narrow(*value);
  // An unpaired surrogate came back as U+FFFD, so the round trip differs.
  if (win::wide(text) != *value) return std::nullopt;
  return text;
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring key = win::wide(name);
  if (value) {
    SetEnvironmentVariableW(key.c_str(), win::wide(*value).c_str());
  } else {
    // A null value removes the variable.
    SetEnvironmentVariableW(key.c_str(), nullptr);
  }
}

std::optional<std::string> known_folder(KnownFolder folder) {
  PWSTR path = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(folder == KnownFolder::Programs ? FOLDERID_Programs : FOLDERID_Desktop, 0, nullptr, &path);
  std::optional<std::string> out;
  if (SUCCEEDED(result) && path != nullptr) {
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(path));
    const std::string utf8 = text::from_utf16(utf16);
    if (text::to_utf16(utf8) == utf16) out = utf8;  // an unpaired surrogate does not survive the round trip
  }
  // The path has to be freed even when the call failed, and freeing null does nothing.
  CoTaskMemFree(path);
  return out;
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD size = GetTempPathW(MAX_PATH + 1, buffer);
  // When the buffer is too small the call returns the size it needs and not a length, so anything
  // above MAX_PATH means there is no usable text. The current folder stands in.
  if (size == 0 || size > MAX_PATH) return ".";
  while (size > 3 && buffer[size - 1] == L'\\') --size;  // "C:\" keeps its separator
  return win::narrow(std::wstring_view(buffer, size));
}

std::optional<std::string> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::nullopt;
    // A cut path returns exactly the buffer's size, so only a smaller result is complete.
    if (size < buffer.size()) {
      buffer.resize(size);
      return win::narrow(buffer);
    }
    // The buffer doubles from 260 characters up to 33280, the first size past this limit, and a
    // path that doesn't fit there gives nothing.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> path_folders() {
  const std::optional<std::string> value = get_env("PATH");
  return value ? split_folders(*value, ';') : std::vector<std::string>{};
}

}  // namespace zepa::os
