#include "host/lines.hpp"

#include <cstdlib>
#include <mutex>

#include "os/console.hpp"

namespace zepa::host {
namespace {

struct Writer {
  std::mutex mutex;
  LineWriter write = [](std::string_view line) { return os::write_stdout(line); };
};

Writer& writer() {
  static Writer instance;
  return instance;
}

}  // namespace

void say(std::string_view line) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // Nobody reads this process any more; ending quietly is all that is left.
  if (!w.write(line)) std::_Exit(1);
}

void set_line_writer(LineWriter write) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  w.write = std::move(write);
}

}  // namespace zepa::host
