// Shared by the tray's window procedure and its native stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zepa::tray {

// The fixed text buffers of the icon record, in UTF-16 units with the terminating zero.
inline constexpr std::size_t TIP_UNITS = 128, TITLE_UNITS = 64, TEXT_UNITS = 256;
inline constexpr int OPEN_COMMAND = 1, QUIT_COMMAND = 2;

struct Notice {
  std::string title, text;
};
struct MenuTexts {
  std::string open, quit;
};

// By the settings' `lang` as they are on disk now.
std::string tooltip();
MenuTexts menu_texts();

// Tray thread only, after `start`.
void call_show();
void run_command(int command);  // a menu's choice; anything but open and quit does nothing
std::optional<Notice> take_pending();

// The platform's part (tray_win.cpp, tray_posix.cpp).
void start_thread();
void post_balloon(std::intptr_t window);
void delete_icon(std::intptr_t window);

}  // namespace zepa::tray
