// The native build's video platform: a synthetic desktop, the CPU converter, the stand-in
// encoder, and the stand-in windows of the apps module on the desktop's monitors.
// ZEPA_SIM_VIDEO=fail makes opening the capture fail, as on a PC without a display.
#include "host/video/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "host/video/sim_video.hpp"
#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::host::stream {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The Windows headers define this name. The native build needs its own for the failure that
// reopen_on returns when it has no monitor to offer.
constexpr long DXGI_ERROR_NOT_FOUND = static_cast<long>(0x887A0002);

using sim::Monitor;

// One scripted change of the simulated screen. It falls due `at` milliseconds after the desktop's
// start, and `done` keeps it from firing twice.
struct ScriptEvent {
  std::string kind;
  std::chrono::milliseconds at{0};
  bool done = false;
};

// Reads a list such as "lost@2000,static@5000" into two events, at 2 s and 5 s. A piece without
// '@' or with an unreadable number is dropped. The kind is not checked here; due() marks an
// unknown kind done without any effect.
std::vector<ScriptEvent> parse_events(std::string_view text) {
  std::vector<ScriptEvent> out;
  for (const std::string_view piece : text::split(text, ',')) {
    const auto item = text::trim(piece);
    const auto at = item.find('@');
    if (at != std::string_view::npos) {
      if (const auto ms = text::parse_u32(item.substr(at + 1))) {
        out.push_back({std::string(item.substr(0, at)), std::chrono::milliseconds(*ms)});
      }
    }
  }
  return out;
}

// The desktop every capture of a run looks at: its monitors, script and image counter.
struct Desktop {
  std::vector<Monitor> monitors = sim::monitors();
  // Takes hex with a 0x prefix and at most eight digits, so 0x10DE gives 4318, or else plain
  // decimal. Text that cannot be read gives 0.
  std::uint32_t vendor = [] {
    const auto text = os::get_env("ZEPA_SIM_VENDOR").value_or("0");
    if (text.starts_with("0x") && text.size() > 2 && text.size() <= 10) {
      return text::parse_hex_u32(std::string_view(text).substr(2)).value_or(0);
    }
    return text::parse_u32(text).value_or(0);
  }();
  // After the first image a rate of 0 stops new ones, as `want` in acquire shows. Unreadable text
  // falls back to 60.
  std::uint32_t fps = text::parse_u32(os::get_env("ZEPA_SIM_SCREEN_FPS").value_or("60")).value_or(60);
  std::vector<ScriptEvent> events = parse_events(os::get_env("ZEPA_SIM_SCREEN_EVENTS").value_or(""));
  // Script times count from here. Captures made by reopen_on share this object, so a reopen
  // neither restarts the clock nor replays events that are done.
  Clock::time_point start = Clock::now();
  std::uint64_t images = 0;
  bool moving = true;

  // Events due by now, in script order: a loss or a pointer-only move is what the next
  // acquire reports.
  std::optional<Grab> due() {
    // All events due by now are used up in one call, yet one result at most comes back. A loss
    // wins over a pointer move whichever comes first in the script; of static and moving, the
    // later one in the script holds.
    std::optional<Grab> grab;
    const auto now = Clock::now() - start;
    for (auto& e : events) {
      if (e.done || now < e.at) continue;
      e.done = true;
      if (e.kind == "lost") grab = Grab::Lost;
      if (e.kind == "pointer" && !grab) grab = Grab::Nothing;
      if (e.kind == "static") moving = false;
      if (e.kind == "moving") moving = true;
    }
    return grab;
  }
};

// Each ring entry is converted again only where the screen changed since its last pass.
class CpuSurfaces final : public Surfaces {
 public:
  // Sizes the ring's pictures for the stream, not for the screen. The screen copy comes later,
  // when the first image tells its size.
  CpuSurfaces(const StreamParams& p) {
    const auto format = p.full444 ? d3d::PixelFormat::Ayuv : d3d::PixelFormat::Nv12;
    for (auto& entry : ring_) entry.input.picture = d3d::make_picture(format, p.width, p.height);
  }
  void set_rects(d3d::Rect crop, d3d::Rect picture) override {
    os::sim_log(fmt::format("video crop {},{},{},{} picture {},{},{},{}", crop.left, crop.top, crop.right,
                            crop.bottom, picture.left, picture.top, picture.right, picture.bottom));
    // Unchanged rectangles keep the row flags, so the next convert stays partial. New ones move
    // every pixel of the output, hence the `whole` mark on each entry.
    if (crop == crop_ && picture == picture_) return;
    crop_ = crop, picture_ = picture;
    for (auto& entry : ring_) entry.whole = true;
  }
  void paint_black(std::size_t entry) override {
    d3d::paint_black(ring_[entry].input.picture);
    // The picture no longer matches the screen, so row flags alone could not bring it back. The
    // next convert must redo all of it.
    ring_[entry].whole = true;
  }
  Status convert(std::size_t index) override {
    if (!screen_) return fail("convert: no desktop image yet");
    Entry& entry = ring_[index];
    if (entry.whole) {
      d3d::convert(*screen_, crop_, entry.input.picture, picture_);
    } else {
      d3d::convert_changed(*screen_, crop_, entry.input.picture, picture_, entry.changed);
    }
    // This entry now matches the screen copy. The other entries keep their own flags, which go on
    // gathering rows over several images until their turn comes.
    entry.whole = false;
    std::fill(entry.changed.begin(), entry.changed.end(), 0);
    return ok();
  }
  const encoder::InputPicture& input(std::size_t entry) const override { return ring_[entry].input; }
  // The screen copy, made on the first image.
  d3d::Picture& screen(std::uint32_t w, std::uint32_t h) {
    // The size given on the first call stays for the life of this object. The row flags get their
    // length here too; before that they are empty.
    if (!screen_) {
      screen_ = d3d::make_picture(d3d::PixelFormat::Bgra, w, h);
      for (auto& entry : ring_) entry.changed.assign(h, 0), entry.whole = true;
    }
    return *screen_;
  }
  // Rows of the screen copy drawn again.
  void changed(std::uint32_t from, std::uint32_t to) {
    // Every entry is told, since each one lags behind the screen by a different number of images.
    // Both ends are clamped to the flag count, so a range past the last row is harmless.
    for (auto& entry : ring_) {
      const auto size = entry.changed.size();
      std::fill(entry.changed.begin() + std::min<std::size_t>(from, size),
                entry.changed.begin() + std::min<std::size_t>(to, size), 1);
    }
  }

 private:
  struct Entry {
    sim::CpuPicture input;
    std::vector<std::uint8_t> changed;  // a flag per screen row
    bool whole = true;                  // everything is to be converted
  };
  std::array<Entry, RING_SIZE> ring_;
  std::optional<d3d::Picture> screen_;
  d3d::Rect crop_, picture_;
};

// A bar moving down over a gradient, with the image counter as the first row's 32 pixels
// (white for a one bit), so every image differs. Only the rows that change are drawn again.
constexpr std::uint32_t BAR_HEIGHT = 32;

// The bar's top row moves 8 rows per image and wraps at the screen height. With 1080 rows, image 1
// gives 8, image 134 gives 1072 and image 135 gives 0 again. A height of 0 is treated as 1 to
// avoid a division by zero.
std::uint32_t bar_of(std::uint64_t image, std::uint32_t height) {
  return static_cast<std::uint32_t>(image * 8 % std::max<std::uint32_t>(height, 1));
}

// Draws rows from `from` up to but not including `to`, then flags them for conversion. A bar near
// the bottom reaches past the screen, so `to` is cut to the height.
void draw_rows(CpuSurfaces& surfaces, d3d::Picture& p, const Monitor& m, std::uint32_t from, std::uint32_t to,
               std::uint32_t bar) {
  to = std::min(to, p.height);
  for (std::uint32_t y = from; y < to; ++y) {
    std::uint8_t* px = p.bytes.data() + std::size_t{y} * p.width * 4;
    const bool on_bar = y >= bar && y < bar + BAR_HEIGHT;
    const auto green = on_bar ? std::uint8_t{255} : static_cast<std::uint8_t>(y * 255 / p.height);
    for (std::uint32_t x = 0; x < p.width; ++x, px += 4) {
      // Bytes are in B, G, R, A order. Off the bar, blue grows to the right and green downwards,
      // while red comes from the monitor's handle: handles 1 and 2 give 60 and 120.
      px[0] = on_bar ? 255 : static_cast<std::uint8_t>(x * 255 / p.width);
      px[1] = green;
      px[2] = static_cast<std::uint8_t>(m.handle * 60);
      px[3] = 255;
    }
  }
  surfaces.changed(from, to);
}

// `image` must be at least 1, because the previous bar position is worked out from image - 1.
// acquire meets this by counting up before it draws.
void draw(CpuSurfaces& surfaces, d3d::Picture& p, const Monitor& m, std::uint64_t image, bool whole) {
  const std::uint32_t bar = bar_of(image, p.height), old = bar_of(image - 1, p.height);
  if (whole) {
    draw_rows(surfaces, p, m, 0, p.height, bar);
  } else {
    // The old bar's rows go back to the gradient, except where the new bar overlaps them. From
    // image 1 to image 2 the bar moves from rows 8-39 to 16-47, so rows 8-15 are restored.
    draw_rows(surfaces, p, m, old, old + BAR_HEIGHT, bar);
    draw_rows(surfaces, p, m, bar, bar + BAR_HEIGHT, bar);
    // Row 0 holds the counter, which changes with each image. Drawing it again also flags it,
    // without which a partial conversion would miss the new counter pixels.
    draw_rows(surfaces, p, m, 0, 1, bar);
  }
  // The lowest bit goes leftmost: image 5 makes pixels 0 and 2 white and the rest of the 32 black.
  // This must come after draw_rows, which would paint over it.
  for (std::uint32_t bit = 0; bit < 32 && bit < p.width; ++bit) {
    std::uint8_t* px = p.bytes.data() + std::size_t{bit} * 4;
    px[0] = px[1] = px[2] = (image >> bit & 1) ? 255 : 0;
  }
}

class SimCapture final : public Capture {
 public:
  SimCapture(std::shared_ptr<Desktop> desktop, const Monitor& monitor) : desktop_(std::move(desktop)), monitor_(monitor) {
    // Reads the vendor through the member, since the parameter has been moved from by now and is
    // empty.
    info_ = {monitor.left, monitor.top, monitor.handle, monitor.width, monitor.height, desktop_->vendor};
  }
  const CaptureInfo& info() const override { return info_; }

  Result<Grab> acquire(Surfaces& surfaces, std::chrono::milliseconds timeout) override {
    // Scripted events come before images. A pointer move uses up the whole timeout, while a loss
    // is reported at once.
    if (const auto scripted = desktop_->due()) {
      if (*scripted == Grab::Nothing) std::this_thread::sleep_for(timeout);
      return *scripted;
    }
    const auto now = Clock::now();
    // The first image is delivered even on a static screen, so that a new capture has something to
    // show. After that the screen must be moving.
    const bool want = !first_done_ || (desktop_->moving && desktop_->fps > 0);
    const auto period = std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(desktop_->fps, 1));
    const auto due = first_done_ ? last_image_ + period : now;
    // With no image due within the timeout, the call waits it out in full, as a real acquire would
    // on an idle screen.
    if (!want || due > now + timeout) {
      std::this_thread::sleep_for(timeout);
      return Grab::Nothing;
    }
    if (due > now) std::this_thread::sleep_until(due);
    first_done_ = true;
    // The screen keeps its own pace: an image taken late does not put off the ones after it.
    last_image_ = due >= now ? due : now - (now - due) % period;
    auto& cpu = dynamic_cast<CpuSurfaces&>(surfaces);
    d3d::Picture& screen = cpu.screen(info_.width, info_.height);
    // A screen copy this capture has not drawn yet holds no earlier bar to move, so it is drawn
    // whole. `drawn_` starts null, which covers the first image.
    draw(cpu, screen, monitor_, ++desktop_->images, &screen != drawn_);
    drawn_ = &screen;
    return Grab::NewImage;
  }

  // Finds the monitor by handle. When it is missing and `strict` is off, the monitor at 0,0 is
  // taken, or else the first in the list. The new capture shares this desktop, so the image
  // counter runs on.
  Result<std::unique_ptr<Capture>> reopen_on(std::int64_t monitor, bool strict) override {
    os::sim_log(fmt::format("screen reopen monitor={} strict={}", monitor, strict ? 1 : 0));
    const auto& all = desktop_->monitors;
    auto it = std::find_if(all.begin(), all.end(), [&](const Monitor& m) { return m.handle == monitor; });
    if (it == all.end() && !strict) {
      it = std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.left == 0 && m.top == 0; });
      if (it == all.end()) it = all.begin();
    }
    if (it == all.end()) return fail("that screen is driven by another graphics card", DXGI_ERROR_NOT_FOUND);
    return std::unique_ptr<Capture>(std::make_unique<SimCapture>(desktop_, *it));
  }

  Result<std::vector<std::int64_t>> screens() override {
    // Sorts a copy, because reopen_on falls back to the first monitor in the desktop's own order.
    auto all = desktop_->monitors;
    std::stable_sort(all.begin(), all.end(), [](const Monitor& a, const Monitor& b) {
      // The monitor at 0,0 comes first, since false sorts before true; the others follow by left,
      // then top. Left edges of -1920, 0 and 1920 in one row come out as 0, -1920, 1920.
      const auto key = [](const Monitor& m) { return std::tuple(m.left != 0 || m.top != 0, m.left, m.top); };
      return key(a) < key(b);
    });
    std::vector<std::int64_t> out;
    for (const auto& m : all) out.push_back(m.handle);
    return out;
  }

 private:
  std::shared_ptr<Desktop> desktop_;
  Monitor monitor_;
  CaptureInfo info_;
  bool first_done_ = false;
  Clock::time_point last_image_;
  const d3d::Picture* drawn_ = nullptr;  // the screen copy this capture has drawn whole
};

class SimPlatform final : public VideoPlatform {
 public:
  Result<std::unique_ptr<Capture>> open_capture() override {
    if (os::get_env("ZEPA_SIM_VIDEO") == "fail") return fail("no display attached");
    // Each open starts a new desktop, with its own clock, script and image counter. Going on with
    // an existing one is what reopen_on does.
    auto desktop = std::make_shared<Desktop>();
    const auto& all = desktop->monitors;
    auto it = std::find_if(all.begin(), all.end(), [](const Monitor& m) { return m.left == 0 && m.top == 0; });
    if (it == all.end()) it = all.begin();
    os::sim_log(fmt::format("screen open monitor={}", it->handle));
    return std::unique_ptr<Capture>(std::make_unique<SimCapture>(desktop, *it));
  }
  Result<std::unique_ptr<Surfaces>> make_surfaces(const Capture&, const StreamParams& params) override {
    return std::unique_ptr<Surfaces>(std::make_unique<CpuSurfaces>(params));
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const Capture&, const encoder::Config& config) override {
    return sim::build_encoder(config);
  }
  Windows& windows() override { return system_windows(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Result<std::unique_ptr<VideoPlatform>> make_platform() {
  return std::unique_ptr<VideoPlatform>(std::make_unique<SimPlatform>());
}

}  // namespace zepa::host::stream
