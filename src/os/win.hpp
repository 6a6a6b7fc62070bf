// The one place that includes the Windows headers; only _win.cpp files include it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace zepa::os::win {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string s = text::to_utf16(utf8);
  return std::wstring(s.begin(), s.end());
}

inline std::string narrow(std::wstring_view utf16) {
  return text::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace zepa::os::win
