/*
 * Replaces screen capture, window lookup and the hardware encoder with fakes that share one
 * FakeDesktop, so the stream loop can run on its own thread without a GPU. A test sets the
 * desktop's fields and reads back what the fakes log there. acquire and sleep only move the
 * desktop's clock and return at once, while the encoder's wait_event and VideoFakes::wait use real
 * time. Where both the encoder's own mutex and the desktop's are needed, the encoder's is taken
 * first.
 */
#include "support/video_fakes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"

namespace zepa::test {
namespace {

using host::stream::Grab;

// A ring entry without pixels: it knows only whether it was last painted black or converted, which
// submit logs.
struct FakePicture final : host::encoder::InputPicture {
  bool black = true;
};

class Surfaces final : public host::stream::Surfaces {
 public:
  explicit Surfaces(FakeDesktop& d) : d_(d) {}
  void set_rects(d3d::Rect crop, d3d::Rect picture) override {
    std::lock_guard lock(d_.mutex);
    d_.calls.push_back(fmt::format("rects {},{},{},{} -> {},{},{},{}", crop.left, crop.top, crop.right, crop.bottom,
                                   picture.left, picture.top, picture.right, picture.bottom));
  }
  void paint_black(std::size_t entry) override { ring_[entry].black = true; }
  Status convert(std::size_t entry) override {
    ring_[entry].black = false;
    return ok();
  }
  // A reference into the ring, so it ends with this object and shows later changes to the entry.
  const host::encoder::InputPicture& input(std::size_t entry) const override { return ring_[entry]; }

 private:
  FakeDesktop& d_;
  std::array<FakePicture, host::stream::RING_SIZE> ring_;
};

class Capture final : public host::stream::Capture {
 public:
  Capture(FakeDesktop& d, const FakeMonitor& m) : d_(d) { info_ = {m.left, m.top, m.handle, m.width, m.height, 0x10DE}; }
  const host::stream::CaptureInfo& info() const override { return info_; }
  Result<Grab> acquire(host::stream::Surfaces&, std::chrono::milliseconds timeout) override {
    // The clock moves by the whole timeout even when the script returns a frame: ten calls with 16
    // ms put it 160 ms ahead.
    d_.clock.advance(timeout);
    Grab grab;
    std::function<void()> hook;
    {
      std::lock_guard lock(d_.mutex);
      // The script gets the number of this call, from 0, and a reopened Capture counts from 0
      // again. It runs under the desktop's mutex and must not lock it.
      grab = d_.script(count_++);
      hook = d_.on_acquire;
    }
    // Called from a copy after the lock is released, so the hook may lock the desktop itself.
    if (hook) hook();
    return grab;
  }
  // A monitor that is gone or listed in other_card counts as not found. With monitors 1 and 2 and
  // 2 on the other card, asking for 2 fails when strict and opens 1 otherwise.
  Result<std::unique_ptr<host::stream::Capture>> reopen_on(std::int64_t monitor, bool strict) override {
    std::lock_guard lock(d_.mutex);
    d_.calls.push_back(fmt::format("reopen {} strict={}", monitor, strict));
    const auto& all = d_.monitors;
    auto it = std::find_if(all.begin(), all.end(), [&](const FakeMonitor& m) { return m.handle == monitor; });
    if (it != all.end() && d_.other_card.count(monitor) != 0) it = all.end();
    if (it == all.end() && !strict) it = all.begin();
    if (it == all.end()) return fail("that screen is driven by another graphics card");
    return std::unique_ptr<host::stream::Capture>(std::make_unique<Capture>(d_, *it));
  }
  Result<std::vector<std::int64_t>> screens() override {
    std::lock_guard lock(d_.mutex);
    // Sorted as a copy, because open_capture and reopen_on take the desktop's first monitor in its
    // own order.
    auto all = d_.monitors;
    std::stable_sort(all.begin(), all.end(), [](const FakeMonitor& a, const FakeMonitor& b) {
      // False sorts before true, so the screen at (0,0) leads and the rest follow by left, then
      // top: lefts of -1920, 0 and 1920 in one row come back as 0, -1920, 1920.
      return std::tuple(a.left != 0 || a.top != 0, a.left, a.top) < std::tuple(b.left != 0 || b.top != 0, b.left, b.top);
    });
    std::vector<std::int64_t> out;
    for (const auto& m : all) out.push_back(m.handle);
    return out;
  }

 private:
  FakeDesktop& d_;
  host::stream::CaptureInfo info_;
  std::size_t count_ = 0;
};

// Every lookup locks for itself, so a window may vanish between two calls. An unknown handle gives
// false, an empty name, no rectangle or monitor 0.
class Windows final : public host::stream::Windows {
 public:
  explicit Windows(FakeDesktop& d) : d_(d) {}
  bool is_window(std::int64_t h) override {
    std::lock_guard lock(d_.mutex);
    return d_.windows.count(h) != 0;
  }
  std::string exe_of(std::int64_t h) override {
    std::lock_guard lock(d_.mutex);
    // Checked with count first, since operator[] would add the missing window to the map.
    return d_.windows.count(h) ? d_.windows[h].exe : "";
  }
  std::optional<std::int64_t> find_by_exe(std::string_view exe) override {
    std::lock_guard lock(d_.mutex);
    for (const auto& [h, w] : d_.windows) {
      if (text::ascii_lower(w.exe) == text::ascii_lower(exe)) return h;
    }
    return std::nullopt;
  }
  std::optional<d3d::Rect> client_rect(std::int64_t h) override {
    std::lock_guard lock(d_.mutex);
    // Empty both for an unknown window and for a known one that has no rectangle.
    return d_.windows.count(h) ? d_.windows[h].rect : std::nullopt;
  }
  std::int64_t monitor_of(std::int64_t h) override {
    std::lock_guard lock(d_.mutex);
    return d_.windows.count(h) ? d_.windows[h].monitor : 0;
  }
  void focus(std::int64_t h) override {
    std::lock_guard lock(d_.mutex);
    d_.focused.push_back(h);
  }

 private:
  FakeDesktop& d_;
};

class Encoder final : public host::encoder::Encoder {
 public:
  Encoder(FakeDesktop& d, const host::encoder::Config& c) : d_(d), config_(c) {
    bitrate_ = host::encoder::bits_per_second(c.kbps);
    // The first request for input; a caller that submits only when asked would otherwise never
    // begin.
    events_.push_back(host::encoder::Event::NeedInput);
  }
  const std::string& name() const override { return name_; }
  Status submit(const host::encoder::InputPicture& picture, std::uint64_t capture_us) override {
    const bool black = dynamic_cast<const FakePicture&>(picture).black;
    std::lock_guard lock(mutex_);
    // The first unit is a keyframe, and so is the next one after force_keyframe; each request is
    // used up by one unit.
    const bool key = count_++ == 0 || force_;
    force_ = false;
    {
      std::lock_guard desktop(d_.mutex);
      d_.submissions.push_back({d_.clock.ms(), black, key, bitrate_});
    }
    std::vector<std::uint8_t> unit;
    if (key && d_.inline_sets) unit = {0, 0, 0, 1, static_cast<std::uint8_t>(config_.hevc ? 0x40 : 0x67), 1};
    // Read as an H.264 header, 0x65 has type 5 in its low five bits, an IDR slice, and 0x41 has
    // type 1, a non-IDR slice.
    unit.insert(unit.end(), {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)});
    // Pads with the low byte of the count, so the third unit is filled with 3. A unit_size below
    // the bytes already there cuts nothing.
    unit.resize(std::max(unit.size(), d_.unit_size), static_cast<std::uint8_t>(count_));
    units_.push_back({std::move(unit), key, capture_us});
    events_.push_back(host::encoder::Event::HaveOutput);
    // Under stall no further input is asked for, though the finished unit can still be taken.
    if (!d_.stall) events_.push_back(host::encoder::Event::NeedInput);
    changed_.notify_all();
    return ok();
  }
  Result<std::optional<host::encoder::Event>> wait_event(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    // Shows other threads that the loop is in this wait; it is set briefly even when an event is
    // already queued.
    const auto waiting = [&](bool value) {
      std::lock_guard desktop(d_.mutex);
      d_.encoder_waiting = value;
    };
    waiting(true);
    // The predicate also catches events queued before the wait began. A timeout gives an empty
    // optional, not an error.
    const bool woken = changed_.wait_for(lock, timeout, [&] { return shut_ || !events_.empty(); });
    waiting(false);
    if (!woken) return std::optional<host::encoder::Event>();
    // Shutdown wins over events still in the queue.
    if (shut_) return fail("shut down");
    auto e = events_.front();
    events_.pop_front();
    return std::optional<host::encoder::Event>(e);
  }
  Result<std::optional<host::encoder::AccessUnit>> take_output() override {
    std::lock_guard lock(mutex_);
    if (d_.output_error) return fail("the transform broke");
    if (units_.empty()) return std::optional<host::encoder::AccessUnit>();
    auto u = std::move(units_.front());
    units_.pop_front();
    return std::optional<host::encoder::AccessUnit>(std::move(u));
  }
  std::vector<std::uint8_t> sequence_header() override { return {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}; }
  bool has_codec_settings() const override { return d_.codec_settings; }
  void set_bitrate(std::uint32_t bps) override {
    std::lock_guard lock(mutex_);
    // Applies to later submissions; those already logged keep the old rate.
    bitrate_ = bps;
    std::lock_guard desktop(d_.mutex);
    d_.bitrates.push_back(bps);
  }
  void force_keyframe() override {
    std::lock_guard lock(mutex_);
    force_ = true;
  }
  void end_of_stream() override {
    std::lock_guard lock(mutex_);
    // Queued behind earlier events, so finished units are announced first. Without drains nothing
    // is queued, and a caller waiting on an empty queue runs into its timeout.
    if (d_.drains) events_.push_back(host::encoder::Event::DrainComplete);
    changed_.notify_all();
  }
  void shutdown() override {
    std::lock_guard lock(mutex_);
    // Makes a blocked wait_event fail at once, and every later one too.
    shut_ = true;
    changed_.notify_all();
    std::lock_guard desktop(d_.mutex);
    d_.shut_down = true;
  }

 private:
  FakeDesktop& d_;
  host::encoder::Config config_;
  std::string name_ = "Fake Encoder";
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<host::encoder::Event> events_;
  std::deque<host::encoder::AccessUnit> units_;
  std::uint32_t bitrate_ = 0, count_ = 0;
  bool force_ = false, shut_ = false;
};

}  // namespace

VideoFakes::VideoFakes(FakeDesktop& d) : desktop(d), windows_(std::make_unique<Windows>(d)) {}

VideoFakes::~VideoFakes() {
  // Destroying a std::thread that is still joinable would end the process.
  if (thread_.joinable()) (void)stop();
}

Result<std::unique_ptr<host::stream::Capture>> VideoFakes::open_capture() {
  std::lock_guard lock(desktop.mutex);
  if (desktop.refuse.count("open")) return fail("no display attached", static_cast<long>(0x887A0002));
  desktop.calls.push_back("open");
  // Needs at least one monitor on the desktop.
  return std::unique_ptr<host::stream::Capture>(std::make_unique<Capture>(desktop, desktop.monitors.front()));
}

Result<std::unique_ptr<host::stream::Surfaces>> VideoFakes::make_surfaces(const host::stream::Capture& c,
                                                                          const host::stream::StreamParams& p) {
  std::lock_guard lock(desktop.mutex);
  if (desktop.refuse.count("surfaces")) return fail("output view: out of memory");
  desktop.calls.push_back(fmt::format("surfaces {} full={}", c.info().monitor, p.full444));
  return std::unique_ptr<host::stream::Surfaces>(std::make_unique<Surfaces>(desktop));
}

Result<std::shared_ptr<host::encoder::Encoder>> VideoFakes::build_encoder(const host::stream::Capture&,
                                                                         const host::encoder::Config& c) {
  // Logged before the refusals, so a refused 4:4:4 attempt followed by a plain one leaves two
  // entries.
  configs.push_back(c);
  std::lock_guard lock(desktop.mutex);
  if (desktop.refuse.count(c.hevc ? "hevc" : "h264")) return fail("no hardware encoder found for this codec");
  if (c.profile == host::encoder::PROFILE_HEVC_MAIN_444 && desktop.refuse.count("444")) return fail("no AYUV input");
  return std::shared_ptr<host::encoder::Encoder>(std::make_shared<Encoder>(desktop, c));
}

void VideoFakes::sleep(std::chrono::milliseconds d) {
  desktop.clock.advance(d);
  std::lock_guard lock(desktop.mutex);
  desktop.calls.push_back(fmt::format("sleep {}", d.count()));
}

void VideoFakes::start(host::stream::StreamParams params, host::stream::ShareTarget target) {
  // Made before the thread starts, since the thread reads it; each start gets a new one.
  shared = std::make_shared<host::stream::Shared>(std::move(target));
  thread_ = std::thread([this, params] {
    Status status = host::stream::run_inner(*this, out, *shared, params, desktop.clock);
    // Status and flag change under one lock, so whoever sees done_ set also finds the final
    // status.
    std::lock_guard lock(done_mutex_);
    status_ = std::move(status);
    done_ = true;
  });
}

// Needs a start that has not been stopped yet, as joining a thread twice throws. After the join
// the status can be read without the lock.
Status VideoFakes::stop() {
  shared->stop.store(true);
  thread_.join();
  return status_;
}

// done runs with the desktop's mutex held, so it may read the desktop but must not lock it.
bool VideoFakes::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(desktop.mutex);
      if (done()) return true;
    }
    {
      std::lock_guard lock(done_mutex_);
      // The loop has ended, so waiting longer is pointless; the check after the loop still sees
      // what it changed last.
      if (done_) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::lock_guard lock(desktop.mutex);
  return done();
}

}  // namespace zepa::test
