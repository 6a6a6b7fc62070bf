#include "os/startup.hpp"

#include "os/win.hpp"

#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>

#include <cstdio>

namespace zepa::os {

void process_setup() {
  // Looked up at run time: older systems lack the call, and a static import would stop the
  // program from loading there.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
      if (!set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) (void)GetLastError();
    }
  }
  (void)timeBeginPeriod(1);
  if (!SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS)) (void)GetLastError();
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace zepa::os
