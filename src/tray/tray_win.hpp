// The tray window's icon record and procedure, for the tray thread and the Windows tests.
#pragma once

#include "os/win.hpp"

#include <shellapi.h>

namespace zepa::tray {

inline constexpr UINT CALLBACK_MESSAGE = WM_APP + 20;  // the icon's mouse and balloon events
inline constexpr UINT BALLOON_REQUEST = WM_APP + 21;   // posted by notify

// The icon of `window`: id 1, the program's icon resource 1 (none when missing), the
// callback message and the tooltip by language.
NOTIFYICONDATAW icon_data(HWND window);

LRESULT CALLBACK proc_(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace zepa::tray
