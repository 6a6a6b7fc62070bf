// The real player window under Wine for player_window_test.py: opened by window::create for a
// 1280 × 720 picture with the hook and the overlay on, every event it emits printed as
// "@event KIND A B", and commands taken one a line on standard input, each answered by
// "@done" after its lines:
//   title TEXT              new title and overlay text (WM_APP+1)
//   cursor                  a 16 × 16 magenta host cursor with its hot spot at (8, 8) (WM_APP+2)
//   keys VK:SCAN[:u][:e]... SendInput key presses (u: key-up, e: extended)
//   move DX DY              SendInput relative mouse motion
//   click                   SendInput a left click where the pointer is
//   facts                   "@player", "@hint", "@overlay" and "@clip" lines
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client/input/input.hpp"
#include "client/status.hpp"
#include "client/window/window.hpp"
#include "client/window/window_shared.hpp"
#include "core/text.hpp"
#include "os/error.hpp"
#include "os/win.hpp"

namespace {

using namespace zepa;
using client::window::SHARED;

// Drives a real player window from standard input and reports its state and events on standard
// output. The main thread creates the window and pumps its messages, one thread prints events, and
// another reads commands, which it turns into injected input, posted window messages or queries.
// Text and cursors reach the window through SHARED: the value is stored first, then a message
// tells the window to fetch it. Since two threads print, event lines may fall between a command's
// lines.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    // When no separator is left, end is npos and substr takes the whole rest. "65:30:u" gives
    // three parts, and empty text gives one empty part, so callers may read parts[0].
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string rect_text(const RECT& r) { return fmt::format("{},{},{},{}", r.left, r.top, r.right, r.bottom); }

std::string narrow(const wchar_t* text) {
  char out[512] = {};
  // The -1 converts up to and including the terminator. The zeroed buffer and the size less one
  // keep a final zero even when the text does not fit.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out) - 1, nullptr, nullptr);
  return out;
}

// Carries the wanted class name into the enumeration callback and the matches out of it. It can
// live on the caller's stack because EnumThreadWindows returns only after its last callback.
struct Found {
  std::vector<HWND> windows;
  const wchar_t* name;
};

BOOL CALLBACK collect(HWND window, LPARAM found_param) {
  auto& found = *reinterpret_cast<Found*>(found_param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == found.name) found.windows.push_back(window);
  // TRUE keeps the enumeration going, so several windows of one class are all gathered.
  return TRUE;
}

std::vector<HWND> windows_of(HWND player, const wchar_t* name) {
  Found found{{}, name};
  // Looks only at top-level windows of the thread that created the player, so windows of the same
  // class on other threads are not reported.
  EnumThreadWindows(GetWindowThreadProcessId(player, nullptr), collect, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// A bar's facts: visible, its place in the player's client coordinates, size, alpha and owner.
std::string bar_facts(HWND player, HWND bar) {
  RECT r{};
  GetWindowRect(bar, &r);
  POINT at{r.left, r.top};
  // GetWindowRect answers in screen coordinates; converting the corner makes the reported place
  // independent of where the player stands on the desktop.
  ScreenToClient(player, &at);
  BYTE alpha = 0;
  DWORD flags = 0;
  // If the bar has no layered attributes to read, alpha keeps its 0.
  GetLayeredWindowAttributes(bar, nullptr, &alpha, &flags);
  return fmt::format("visible={} at={},{} size={}x{} alpha={} owned={}", IsWindowVisible(bar) ? 1 : 0, at.x, at.y,
                     r.right - r.left, r.bottom - r.top, alpha,
                     GetWindow(bar, GW_OWNER) == player ? 1 : 0);
}

void facts(HWND player) {
  wchar_t name[64] = {}, title[256] = {};
  GetClassNameW(player, name, 64);
  GetWindowTextW(player, title, 256);
  RECT outer{}, client{}, clip{};
  GetWindowRect(player, &outer);
  GetClientRect(player, &client);
  POINT origin{0, 0};
  // The client area's own corner (0, 0) becomes its screen position, which differs from the outer
  // rectangle's corner by any border and title bar.
  ClientToScreen(player, &origin);
  (void)client::status::say(fmt::format("@player class={} title={} style={:#010x} rect={} client={}x{} origin={},{}",
                                        narrow(name), narrow(title),
                                        static_cast<std::uint32_t>(GetWindowLongW(player, GWL_STYLE)),
                                        rect_text(outer), client.right, client.bottom, origin.x, origin.y));
  for (HWND hint : windows_of(player, L"ZEPAHint")) (void)client::status::say("@hint " + bar_facts(player, hint));
  for (HWND overlay : windows_of(player, L"ZEPAOverlay"))
    (void)client::status::say("@overlay " + bar_facts(player, overlay));
  // With no confinement in force this gives the whole screen area, so a test must compare
  // rectangles to tell whether the pointer is held.
  GetClipCursor(&clip);
  (void)client::status::say("@clip " + rect_text(clip));
  HMONITOR monitor = MonitorFromWindow(player, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  // Windows requires the size to be filled in before the call; without it GetMonitorInfoW fails.
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  (void)client::status::say("@monitor " + rect_text(info.rcMonitor));
}

void send_keys(const std::vector<std::string_view>& words) {
  std::vector<INPUT> inputs;
  // Word 0 is the command itself. For "keys 65:30 65:30:u" the loop builds two inputs: virtual key
  // 65 with scan code 30 going down, then the same key going up.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto parts = split(words[i], ':');
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // A number that does not parse becomes 0 and the key is still sent.
    input.ki.wVk = static_cast<WORD>(text::parse_u32(parts[0]).value_or(0));
    input.ki.wScan = static_cast<WORD>(parts.size() > 1 ? text::parse_u32(parts[1]).value_or(0) : 0);
    for (std::size_t p = 2; p < parts.size(); ++p) {
      if (parts[p] == "u") input.ki.dwFlags |= KEYEVENTF_KEYUP;
      if (parts[p] == "e") input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    inputs.push_back(input);
  }
  // One call for the whole list keeps the presses in order, with no other input slipped in between
  // them.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void send_mouse(DWORD flags, LONG dx, LONG dy) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  // Without MOUSEEVENTF_ABSOLUTE in the flags, these are distances from the current position
  // rather than coordinates.
  input.mi.dx = dx;
  input.mi.dy = dy;
  SendInput(1, &input, sizeof(INPUT));
}

void post_cursor(client::window::Handle window) {
  std::vector<std::uint8_t> magenta;
  // Four bytes a pixel, 16 × 16 × 4 = 1024 in all; the last 255 makes each pixel opaque.
  for (int i = 0; i < 16 * 16; ++i) magenta.insert(magenta.end(), {255, 0, 255, 255});
  const std::uintptr_t cursor = client::window::make_cursor(magenta, 16, 16, 8, 8);
  // The exchange publishes the new cursor and takes back one the window has not fetched yet.
  // Nobody else holds that older handle any more, so it is destroyed here or it would leak.
  const std::uintptr_t untaken = SHARED.next_cursor.exchange(cursor);
  if (untaken != 0) client::window::destroy_cursor(untaken);
  client::window::post(window, client::window::Message::Cursor);
}

void commands(client::window::Handle window) {
  HWND player = reinterpret_cast<HWND>(window.value);
  char line[1024];
  // A line longer than 1023 characters arrives in pieces, each handled and answered as a command
  // of its own.
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const auto words = split(text, ' ');
    const std::string_view word = words.empty() ? "" : words[0];
    if (word == "title") {
      {
        std::lock_guard lock(SHARED.title_mutex);
        // "title " is six characters, so "title New name" yields "New name". A bare "title" has
        // only five, and the min keeps substr from throwing and gives an empty title.
        SHARED.title = std::string(text.substr(std::min<std::size_t>(6, text.size())));
      }
      {
        std::lock_guard lock(SHARED.overlay_mutex);
        SHARED.overlay_text = SHARED.title;
      }
      client::window::post(window, client::window::Message::Title);
    } else if (word == "cursor") {
      post_cursor(window);
    } else if (word == "keys") {
      send_keys(words);
    } else if (word == "move" && words.size() == 3) {
      send_mouse(MOUSEEVENTF_MOVE, std::stol(std::string(words[1])), std::stol(std::string(words[2])));
    } else if (word == "click") {
      send_mouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
      send_mouse(MOUSEEVENTF_LEFTUP, 0, 0);
    } else if (word == "facts") {
      facts(player);
    }
    (void)client::status::say("@done");
  }
  // Reached at the end of input, so closing the pipe is how a test asks the window to close.
  client::window::post(window, client::window::Message::Close);
}

}  // namespace

int main() {
  // The window parameters and the printer both point at this channel, so it must outlive them.
  client::EventChannel events;
  client::window::Params params;
  params.picture_width = 1280;
  params.picture_height = 720;
  params.hook = true;
  params.overlay = true;
  params.events = &events;
  const auto window = client::window::create(params);
  if (!window) {
    std::fprintf(stderr, "cannot create window: %s\n", os::system_text(window.error()).c_str());
    return 1;
  }
  std::thread printer([&events] {
    while (const auto event = events.receive())
      (void)client::status::say(fmt::format("@event {} {} {}", event->kind, event->a, event->b));
  });
  (void)client::status::say("@ready");
  // Detached because the thread may still be blocked reading input when the window closes, and a
  // join would then hang.
  std::thread(commands, *window).detach();
  // Windows delivers a window's messages to the thread that created it, so the pump has to run
  // here.
  client::window::pump();
  // Closing must come before the join: it makes receive return nothing, which ends the printer's
  // loop.
  events.close();
  printer.join();
  return 0;
}
