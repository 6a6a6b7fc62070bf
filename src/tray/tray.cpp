/*
 * Holds what the tray icon shares between threads: the callbacks, the latest notice and the window
 * handle. A notice is stored first and the window told afterwards, so that it is there to fetch;
 * with no window yet it stays stored. Menu choices arrive as command numbers and run the
 * callbacks.
 */
#include "tray/tray.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "os/console.hpp"
#include "settings/settings.hpp"
#include "tray/tray_internal.hpp"

namespace zepa::tray {

std::atomic<std::intptr_t> HWND_RAW{0};
std::atomic<std::uint32_t> TASKBAR_CREATED{0};

namespace {

// The callbacks are set before the record is published and not changed after, so the mutex guards
// only `pending`.
struct Tray {
  Callback show, quit;
  std::mutex mutex;
  std::optional<Notice> pending;
};

// Set once and never freed: the tray thread and late notices use it until the process ends.
std::atomic<Tray*> TRAY{nullptr};

bool english() { return settings::Settings::load().get("lang") == "en"; }

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

void start(Callback show, Callback quit) {
  auto tray = std::make_unique<Tray>();
  tray->show = std::move(show);
  tray->quit = std::move(quit);
  Tray* none = nullptr;
  // The first caller wins; a later one still owns its record here and frees it on return.
  if (!TRAY.compare_exchange_strong(none, tray.get())) return;
  tray.release();
  start_thread();
}

void notify(const std::string& title, const std::string& text) {
  Tray* tray = TRAY.load();
  if (!tray) return;
  (void)os::write_stdout(fmt::format("[tray] notification: {}: {}\n", title, text));
  {
    std::lock_guard lock(tray->mutex);
    tray->pending = Notice{title, text};
  }
  if (const std::intptr_t window = HWND_RAW.load()) post_balloon(window);
}

void remove() {
  // The exchange hands the handle to one caller only, so two calls cannot both delete the icon.
  if (const std::intptr_t window = HWND_RAW.exchange(0)) delete_icon(window);
}

std::u16string fitting(std::string_view text, std::size_t size) {
  std::u16string units = text::to_utf16(text);
  if (size == 0) return {};
  if (units.size() < size) return units;
  // With size 64 and 70 units, 63 are kept, or 62 when the 63rd is a high surrogate.
  std::size_t count = size - 1;
  if (count > 0 && high_surrogate(units[count - 1])) --count;
  units.resize(count);
  return units;
}

std::string tooltip() { return english() ? "ZEPA — running" : "ZEPA — شغّال"; }

MenuTexts menu_texts() {
  if (english()) return {"Open ZEPA", "Quit ZEPA"};
  return {"افتح ZEPA", "خروج من ZEPA"};
}

void call_show() {
  if (Tray* tray = TRAY.load(); tray && tray->show) tray->show();
}

void run_command(int command) {
  Tray* tray = TRAY.load();
  if (!tray) return;
  if (command == OPEN_COMMAND && tray->show) tray->show();
  if (command == QUIT_COMMAND && tray->quit) tray->quit();
}

std::optional<Notice> take_pending() {
  Tray* tray = TRAY.load();
  if (!tray) return std::nullopt;
  std::lock_guard lock(tray->mutex);
  return std::exchange(tray->pending, std::nullopt);
}

}  // namespace zepa::tray
