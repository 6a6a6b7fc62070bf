// A stand-in game for the launch test under Wine: writes the folder it was started in to a file
// named after its own path plus ".ran", so the test sees which program ran and where.
#include <string>

#include "os/win.hpp"

int main() {
  wchar_t self[MAX_PATH], here[MAX_PATH];
  const DWORD self_size = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const DWORD here_size = GetCurrentDirectoryW(MAX_PATH, here);
  if (self_size == 0 || self_size >= MAX_PATH || here_size == 0 || here_size >= MAX_PATH) return 1;
  const std::wstring name = std::wstring(self, self_size) + L".ran";
  const std::string text = zepa::os::win::narrow(std::wstring_view(here, here_size)) + "\n";
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD wrote = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(file);
  return 0;
}
