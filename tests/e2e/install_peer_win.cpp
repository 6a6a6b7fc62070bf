// The installer's calls for install_wine_test.py, one per start, results on standard output:
//   install                       install_with(true): the installed path or "error: ..."
//   link PATH                     the shortcut read back: target|arguments|folder|icon|index|description
//   game NAME DEVICE ID           game_shortcut: its path or "error: ..."
//   elevate PROGRAM NAMES FILE    install_elevated with the comma-separated names: "ok" or "error: ..."
//   press CAPTION yes|no|ok       waits up to 60 s for the message box of that caption, prints its
//                                 text and presses the button
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "drivers/drivers.hpp"
#include "install/install.hpp"
#include "install/shortcut.hpp"
#include "os/console.hpp"
#include "os/env.hpp"

namespace {

using namespace zepa;

void say(const std::string& line) { (void)os::write_stdout(line + "\n"); }

template <class T>
void report(const Result<T>& result) {
  say(result ? std::string(*result) : "error: " + result.error().message);
}

int press(const std::string& caption, const std::string& button) {
  const std::u16string wide = text::to_utf16(caption);
  for (int i = 0; i < 600; ++i) {
    const HWND box = FindWindowW(L"#32770", reinterpret_cast<const wchar_t*>(wide.c_str()));
    if (box != nullptr) {
      wchar_t body[1024] = {};
      GetDlgItemTextW(box, 0xFFFF, body, 1024);
      say(text::from_utf16(reinterpret_cast<const char16_t*>(body)));
      const int id = button == "yes" ? IDYES : button == "no" ? IDNO : IDOK;
      SendMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  say("error: no box");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words = os::arguments(argc, argv);
  if (words.empty()) return 2;
  if (words[0] == "install") {
    auto installed = install::install_with(true);
    report(installed);
  } else if (words[0] == "link" && words.size() == 2) {
    auto link = install::read_link(words[1]);
    if (!link) {
      say("error: " + link.error().message);
      return 1;
    }
    say(link->target + "|" + link->arguments + "|" + link->folder + "|" + link->icon + "|" +
        std::to_string(link->icon_index) + "|" + link->description);
  } else if (words[0] == "game" && words.size() == 4) {
    report(install::game_shortcut(words[1], words[2], words[3]));
  } else if (words[0] == "elevate" && words.size() == 4) {
    std::vector<std::string> names;
    for (std::string_view name : text::split(words[2], ',')) names.emplace_back(name);
    const Status done = drivers::install_elevated(words[1], names, words[3]);
    say(done ? "ok" : "error: " + done.error().message);
  } else if (words[0] == "press" && words.size() == 3) {
    return press(words[1], words[2]);
  } else {
    return 2;
  }
  return 0;
}
