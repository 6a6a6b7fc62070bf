// Native stand-in for the desktop: a table of fake windows read from a file.
#include <fstream>
#include <mutex>

#include "apps/backend.hpp"
#include "apps/sim.hpp"
#include "core/text.hpp"
#include "os/env.hpp"

namespace zepa::apps {
namespace {

struct Fake {
  std::int64_t hwnd = 0;
  std::string title, path, flags;
  std::int32_t width = 0, height = 0, x = 0, y = 0;
  bool has(char flag) const { return flags.find(flag) != std::string::npos; }
};

// Reads a signed field by parsing the digits after a minus sign and negating them; text that
// doesn't parse gives 0. The mask clears the top bit so that the cast and the negation stay within
// range: 2147483648 becomes 0.
std::int32_t number(std::string_view field) {
  const auto negative = !field.empty() && field[0] == '-';
  const auto value = text::parse_u32(negative ? field.substr(1) : field).value_or(0);
  return negative ? -static_cast<std::int32_t>(value & 0x7FFFFFFF) : static_cast<std::int32_t>(value & 0x7FFFFFFF);
}

// The file is read afresh on every call, so edits to it show up in the next query. An unset
// variable or an unreadable file gives an empty desktop.
std::vector<Fake> table() {
  std::vector<Fake> windows;
  const auto path = os::get_env("ZEPA_SIM_WINDOWS");
  if (!path) return windows;
  std::ifstream in(*path);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string_view> f = text::split(line, '|');
    // Short lines and lines with a bad handle are skipped whole, while a bad size or position only
    // becomes 0. A '|' inside a title would shift the fields after it.
    if (f.size() < 8) continue;
    const auto hwnd = text::parse_u64(f[0]);
    if (!hwnd) continue;
    windows.push_back({static_cast<std::int64_t>(*hwnd), std::string(f[1]), std::string(f[2]), std::string(f[3]),
                       number(f[4]), number(f[5]), number(f[6]), number(f[7])});
  }
  return windows;
}

std::optional<Fake> find(std::int64_t hwnd) {
  for (Fake& w : table()) {
    // Copies the entry out, because the table is a temporary. With repeated handles, the first
    // line not marked g wins.
    if (w.hwnd == hwnd && !w.has('g')) return w;
  }
  return std::nullopt;
}

// Answers from the copy taken when it was built. Without an entry the flags are false and the
// texts empty, so the rule stops at its visibility test.
class FakeFacts final : public WindowFacts {
 public:
  explicit FakeFacts(std::optional<Fake> w) : w_(std::move(w)) {}
  bool visible() override { return w_ && w_->has('v'); }
  bool has_owner() override { return w_ && w_->has('o'); }
  bool tool_window() override { return w_ && w_->has('t'); }
  bool cloaked() override { return w_ && w_->has('c'); }
  std::string title() override { return w_ ? text::utf8_lenient(w_->title) : ""; }
  bool this_process() override { return w_ && w_->has('s'); }
  std::string path() override { return w_ ? w_->path : ""; }
  bool minimised() override { return w_ && w_->has('i'); }
  // Unlike the other facts, this looks the handle up in the file again, which applies the hidden,
  // minimised and empty-size checks.
  std::optional<Rect> client_rect() override { return w_ ? apps::client_rect(w_->hwnd) : std::nullopt; }

 private:
  std::optional<Fake> w_;
};

struct Focused {
  std::mutex mutex;
  std::vector<std::int64_t> handles;
};
// Built on first use, which C++ makes thread-safe, and shared by focus and sim::focused.
Focused& focused_record() {
  static Focused f;
  return f;
}

}  // namespace

std::unique_ptr<WindowFacts> backend::facts(std::int64_t hwnd) { return std::make_unique<FakeFacts>(find(hwnd)); }

std::vector<AppWindow> list() {
  std::vector<AppWindow> windows;
  for (const Fake& w : table()) {
    // describe_window searches again by handle, so without this skip a g line would list a live
    // window that has the same handle a second time.
    if (w.has('g')) continue;
    if (auto described = describe_window(w.hwnd)) windows.push_back(std::move(*described));
  }
  return windows;
}

void focus(std::int64_t hwnd) {
  std::lock_guard lock(focused_record().mutex);
  // Only records the request: the handle isn't checked, and the fake window's flags and order stay
  // as they are.
  focused_record().handles.push_back(hwnd);
}

bool is_window(std::int64_t hwnd) { return find(hwnd).has_value(); }

std::string path_of(std::int64_t hwnd) {
  const auto w = find(hwnd);
  return w ? w->path : "";
}

std::optional<Rect> client_rect(std::int64_t hwnd) {
  const auto w = find(hwnd);
  if (!w || w->has('i') || !w->has('v') || w->width <= 0 || w->height <= 0) return std::nullopt;
  // Right and bottom are position plus size: 800x600 at 100,50 gives 100, 50, 900, 650.
  return Rect{w->x, w->y, w->x + w->width, w->y + w->height};
}

std::vector<std::int64_t> sim::focused() {
  // The copy is made under the lock, so the caller can read it while other threads call focus.
  std::lock_guard lock(focused_record().mutex);
  return focused_record().handles;
}

}  // namespace zepa::apps
