/*
 * Runs the video thread: it follows the share target, captures the desktop and feeds an encoder.
 * VideoLoop opens the capture, picks an encoder, starts the event thread and then, for each
 * request from the channel, makes passes until one submits a frame. A pass checks the target when
 * that is due, tries to grab an image and asks gate_open whether a frame may go. The Shared record
 * brings in the stop, target, bitrate and keyframe requests and carries the mapping out. leave
 * joins the event thread before the objects it uses are dropped.
 */
#include "host/video/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "apps/apps.hpp"
#include "core/text.hpp"
#include "host/video/video_events.hpp"
#include "os/error.hpp"
#include "proto/util.hpp"

namespace zepa::host::stream {

using namespace std::chrono_literals;

std::uint64_t frame_period_us(std::uint32_t fps) { return 1'000'000 / std::max<std::uint32_t>(fps, 1); }
// 60 fps gives a period of 16666 and a gate of 14999, so an image that comes a little early still
// goes out.
std::uint64_t gate_us(std::uint64_t period_us) { return 9 * period_us / 10; }

// The 500 ms rule needs neither a new image nor a keyframe request, so a still desktop keeps
// producing frames. A keyframe wanted 5 ms after the last frame waits for 3 ms more.
bool gate_open(const GateInput& in) {
  if (!in.missing && !in.image_seen) return false;
  return (in.dirty && in.elapsed_us >= in.gate_us) || (in.keyframe && in.elapsed_us >= 8'000) ||
         in.elapsed_us >= 500'000;
}

Error ctx(const Error& error, std::string_view context) {
  const std::string message = error.message.empty() ? os::system_message(error.code) : error.message;
  return Error{fmt::format("{}: {}", context, message), error.code};
}

bool AppWindows::is_window(std::int64_t handle) { return apps::is_window(handle); }
std::string AppWindows::exe_of(std::int64_t handle) { return apps::exe_of(handle); }
std::optional<std::int64_t> AppWindows::find_by_exe(std::string_view exe) { return apps::find_by_exe(exe); }
std::optional<d3d::Rect> AppWindows::client_rect(std::int64_t handle) {
  const std::optional<apps::Rect> rect = apps::client_rect(handle);
  if (!rect) return std::nullopt;
  return d3d::Rect{rect->left, rect->top, rect->right, rect->bottom};
}
void AppWindows::focus(std::int64_t handle) { apps::focus(handle); }

namespace {

// An encoder that never reports its drain must not hold the session loop.
constexpr auto DRAIN_WAIT = 1000ms;
constexpr auto TARGET_INTERVAL = 200ms;
// Longer than TARGET_INTERVAL and the 500 ms in gate_open, so a time set this far back makes the
// next target check or the first frame due at once.
constexpr auto LONG_AGO = 5s;
// Applies to the part of a window visible on the captured screen; less than this in either
// direction counts as missing.
constexpr std::int32_t MIN_WINDOW_SIDE = 16;

enum class State : std::uint8_t { Screen, Window, Missing };

// Rectangles that do not meet give an empty one: 0..100 and 200..300 yield left 200 and right 100,
// and right is then raised to 200, so no side comes out negative.
d3d::Rect intersect(const d3d::Rect& a, const d3d::Rect& b) {
  d3d::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

class VideoLoop {
 public:
  VideoLoop(VideoPlatform& platform, VideoOutput& out, Shared& shared, const StreamParams& params,
            const os::Clock& clock)
      : platform_(platform), out_(out), shared_(shared), params_(params), clock_(clock) {
    last_submission_ = last_check_ = clock_.now() - LONG_AGO;
  }

  Status run();

 private:
  using Time = os::MonotonicClock::time_point;
  // EndPass means the duplication was lost, so this pass must not submit.
  enum class Pass : std::uint8_t { Continue, EndPass };

  Status open();
  Status choose_encoder();
  Status body();
  // Follows the share target: true when the capture was replaced (the pass starts again).
  Result<bool> evaluate_target();
  // The window the target names, when it is there (one found by its program is remembered);
  // `missing` when the target names a window that is not.
  struct Aim {
    std::optional<std::int64_t> window;
    bool missing = false;
  };
  Aim aim_at(const ShareTarget& target);
  // The next screen the owner asked for; true when the capture moved there.
  Result<bool> next_screen(const ShareTarget& target, State& state);
  // Crops to the window where it shows on the captured screen; true when the capture moved to
  // the window's screen.
  Result<bool> place(std::int64_t window, const ShareTarget& target, State& state, d3d::Rect& crop,
                     d3d::Rect& screen);
  // The "@target" line when the state shown changed.
  void report(State state);
  Result<bool> reopen(std::int64_t monitor, const ShareTarget& target, State& state);
  void apply(State state, const d3d::Rect& crop, const d3d::Rect& screen);
  Result<Pass> capture_attempt();
  Status submit();
  Status rebuild_surfaces();
  void leave();

  VideoPlatform& platform_;
  VideoOutput& out_;
  Shared& shared_;
  StreamParams params_;
  const os::Clock& clock_;

  std::unique_ptr<Capture> capture_;
  std::unique_ptr<Surfaces> surfaces_;
  std::shared_ptr<encoder::Encoder> encoder_;
  std::shared_ptr<RequestChannel> channel_ = std::make_shared<RequestChannel>();
  std::thread events_;
  bool hevc_ = false, full_colour_ = false;

  Time last_submission_, last_check_;
  std::size_t ring_ = 0;
  // While this is true submit paints black, and the gate does not wait for a first image.
  bool missing_ = true;
  std::string printed_;
  // False until apply has run for the current surfaces. New surfaces have no rectangles yet, so
  // apply must set them even when they equal the ones applied before.
  bool mapping_set_ = false;
  std::optional<d3d::Rect> applied_crop_, applied_screen_;
  // dirty_ means there is something new to encode, be it an image or a changed layout; image_seen_
  // means the current surfaces have received at least one image.
  bool dirty_ = false, image_seen_ = false;
  // Keeps a window from being brought to the front at every target check; a retarget request
  // clears it.
  std::optional<std::int64_t> last_focused_;
  std::uint64_t gate_ = 0;
};

// Each step runs only if the one before succeeded, but leave runs on every path and copes with
// whatever was not created.
Status VideoLoop::run() {
  Status status = open();
  if (status) status = choose_encoder();
  if (status) {
    // Started after choose_encoder, because the arguments copy the encoder pointer and the final
    // codec flags.
    events_ = std::thread([this, args = EventThreadArgs{encoder_, channel_, &out_, &shared_, hevc_, full_colour_}] {
      platform_.enter_event_thread();
      run_events(args);
    });
    status = body();
  }
  leave();
  return status;
}

Status VideoLoop::open() {
  auto capture = platform_.open_capture();
  if (!capture) return fail(ctx(capture.error(), "open capture"));
  capture_ = std::move(*capture);
  return ok();
}

// Goes from the richest format asked for down to H.264, and encoder_ staying empty is what leads
// on to the next try. Only the H.264 failure ends the stream. 4:4:4 is tried only together with
// HEVC; full444 alone goes straight to H.264 with NV12 input.
Status VideoLoop::choose_encoder() {
  const auto& p = params_;
  encoder::Config config{p.width, p.height, p.fps, p.kbps, capture_->info().vendor};
  if (p.hevc && p.full444) {
    config.hevc = true, config.input = encoder::InputFormat::Ayuv, config.profile = encoder::PROFILE_HEVC_MAIN_444;
    auto built = platform_.build_encoder(*capture_, config);
    if (built) {
      encoder_ = std::move(*built), hevc_ = full_colour_ = true;
    } else {
      out_.line(fmt::format("[stream] 4:4:4 encoder unavailable ({}), using 4:2:0\n", built.error().message));
    }
  }
  if (!encoder_ && p.hevc) {
    config.hevc = true, config.input = encoder::InputFormat::Nv12, config.profile = encoder::PROFILE_HEVC_MAIN;
    auto built = platform_.build_encoder(*capture_, config);
    if (built) {
      encoder_ = std::move(*built), hevc_ = true;
    } else {
      out_.line(fmt::format("[stream] HEVC encoder unavailable ({}), using H.264\n", built.error().message));
    }
  }
  if (!encoder_) {
    config.hevc = false, config.input = encoder::InputFormat::Nv12, config.profile = encoder::PROFILE_H264_HIGH;
    auto built = platform_.build_encoder(*capture_, config);
    if (!built) return fail(ctx(built.error(), "encoder setup"));
    encoder_ = std::move(*built);
  }
  out_.line(fmt::format("[stream] {}x{} @ {} fps, {} Mbps, encoder: {}\n", p.width, p.height, p.fps, p.kbps / 1000,
                        encoder_->name()));
  out_.line(fmt::format("@encoder {}{}\n", encoder_->name(), full_colour_ ? " (4:4:4)" : ""));
  shared_.hevc.store(hevc_);
  shared_.full444.store(full_colour_);
  return ok();
}

Status VideoLoop::body() {
  StreamParams actual = params_;
  actual.hevc = hevc_, actual.full444 = full_colour_;
  // Built from the flags of the encoder obtained, not those asked for, so that the converted
  // pictures have the format it takes.
  auto surfaces = platform_.make_surfaces(*capture_, actual);
  if (!surfaces) return fail(ctx(surfaces.error(), "surfaces"));
  surfaces_ = std::move(*surfaces);
  gate_ = gate_us(frame_period_us(params_.fps));

  while (!shared_.stop.load()) {
    // The time-out lets the loop notice stop while no request comes; a closed channel ends it.
    if (!channel_->receive_for(100ms)) {
      if (channel_->closed()) break;
      continue;
    }
    if (shared_.stop.load()) break;
    for (;;) {  // passes until one submits
      // Cleared before the target is read, so a request raised later is kept for another pass.
      // Forgetting the last focused window lets the same one be focused again.
      if (shared_.retarget.exchange(false)) last_check_ = clock_.now() - LONG_AGO, last_focused_.reset();
      if (clock_.now() - last_check_ >= TARGET_INTERVAL) {
        last_check_ = clock_.now();
        auto reopened = evaluate_target();
        if (!reopened) return fail(reopened.error());
        // The new surfaces have no rectangles yet. rebuild_surfaces has made the target check due
        // again, so the next pass sets them before anything is captured. Stop is tested here
        // because continue skips the test further down.
        if (*reopened) {
          if (shared_.stop.load()) return ok();
          continue;
        }
      }
      auto pass = capture_attempt();
      if (!pass) return fail(pass.error());
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - last_submission_);
      const bool open_gate =
          *pass == Pass::Continue &&
          gate_open({missing_, image_seen_, dirty_, shared_.keyframe.load(),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())), gate_});
      // The request stays open until a frame is submitted, so the next pass tries again; the wait
      // inside acquire keeps this from spinning.
      if (!open_gate) {
        if (shared_.stop.load()) return ok();
        continue;
      }
      if (auto s = submit(); !s) return s;
      last_submission_ = clock_.now();
      break;
    }
  }
  return ok();
}

// Works out crop, in pixels of the captured image, and screen, on the virtual screen, starting
// from the whole output. Returns true without applying them when the capture was replaced, since
// they were measured on the old one.
Result<bool> VideoLoop::evaluate_target() {
  ShareTarget target;
  {
    // Copied so that the lock is free again during the window calls; aim_at and report take the
    // same mutex, which is not recursive.
    std::lock_guard lock(shared_.target_mutex);
    target = shared_.target;
  }
  const CaptureInfo& info = capture_->info();
  const auto w = static_cast<std::int32_t>(info.width), h = static_cast<std::int32_t>(info.height);
  d3d::Rect crop{0, 0, w, h};
  d3d::Rect screen{info.left, info.top, info.left + w, info.top + h};
  const Aim aim = aim_at(target);
  State state = aim.missing ? State::Missing : State::Screen;
  if (target.window == 0 && target.exe.empty()) {
    // An error and a replaced capture both leave at once; info may refer to the old capture and
    // must not be read after that.
    if (auto r = next_screen(target, state); !r || *r) return r;
  }
  if (aim.window) {
    if (auto r = place(*aim.window, target, state, crop, screen); !r || *r) return r;
  }
  apply(state, crop, screen);
  report(state);
  return false;
}

VideoLoop::Aim VideoLoop::aim_at(const ShareTarget& target) {
  Windows& windows = platform_.windows();
  if (target.window != 0) {
    // The handle alone is not enough when a program is named too: the window must still belong to
    // it, compared without regard to ASCII case. Otherwise the search by program below takes over.
    if (windows.is_window(target.window) &&
        (target.exe.empty() || text::ascii_lower(windows.exe_of(target.window)) == text::ascii_lower(target.exe))) {
      return {target.window, false};
    }
    // With no program to search for, a vanished window cannot be found again.
    if (target.exe.empty()) return {std::nullopt, true};
  }
  if (target.exe.empty()) return {};
  if (auto found = windows.find_by_exe(target.exe)) {
    // Remembered so that later checks stay with this window instead of searching again, which
    // might pick another one of the same program.
    std::lock_guard lock(shared_.target_mutex);
    shared_.target.window = *found;
    return {found, false};
  }
  return {std::nullopt, true};
}

Result<bool> VideoLoop::next_screen(const ShareTarget& target, State& state) {
  // Steps may be negative and count from the current screen. The request is cleared once it is
  // served, refused or found to lead nowhere.
  const std::int32_t steps = shared_.next_screen.load();
  if (steps == 0) return false;
  const std::int64_t monitor = capture_->info().monitor;
  std::int64_t pick = monitor;
  auto screens = capture_->screens();
  if (screens && !screens->empty()) {
    const auto n = static_cast<std::int64_t>(screens->size());
    const auto at = std::find(screens->begin(), screens->end(), monitor);
    const std::int64_t index = at == screens->end() ? 0 : at - screens->begin();
    // The second modulo keeps the index in range for negative steps: with 3 screens, index 0 and
    // -1 step, (-1 + 3) % 3 = 2, the last screen. A monitor not in the list counts as index 0.
    pick = (*screens)[static_cast<std::size_t>(((index + steps) % n + n) % n)];
  }
  // Also reached when the list of screens failed or was empty, as pick then still holds its first
  // value.
  if (pick == monitor) {
    shared_.next_screen.store(0);
    return false;
  }
  return reopen(pick, target, state);
}

// On entry screen is the whole captured output; when the window shows, it leaves as the visible
// part of the client area.
Result<bool> VideoLoop::place(std::int64_t window, const ShareTarget& target, State& state, d3d::Rect& crop,
                              d3d::Rect& screen) {
  Windows& windows = platform_.windows();
  const CaptureInfo& info = capture_->info();
  bool focus = true;
  if (auto client = windows.client_rect(window); !client) {
    state = State::Missing;
  } else if (const std::int64_t monitor = windows.monitor_of(window); monitor != info.monitor) {
    // Focus waits until the capture has moved to the window's monitor; the check that follows a
    // move does it.
    focus = false;
    if (auto r = reopen(monitor, target, state); !r || *r) return r;
  } else {
    const d3d::Rect shown = intersect(*client, screen);
    if (shown.width() < MIN_WINDOW_SIDE || shown.height() < MIN_WINDOW_SIDE) {
      state = State::Missing;
    } else {
      state = State::Window, screen = shown;
      // Moves the visible part into image coordinates: on an output whose left edge is 1920,
      // columns 2000..2800 become 80..880.
      crop = {shown.left - info.left, shown.top - info.top, shown.right - info.left, shown.bottom - info.top};
    }
  }
  if (focus && last_focused_ != window) {
    windows.focus(window);
    last_focused_ = window;
  }
  return false;
}

void VideoLoop::report(State state) {
  std::string text = "missing";
  if (state != State::Missing) {
    std::lock_guard lock(shared_.target_mutex);
    text = !shared_.target.exe.empty() || shared_.target.window != 0 ? "window" : "screen";
  }
  if (text != printed_) {
    out_.line(fmt::format("@target state={}\n", text));
    printed_ = std::move(text);
  }
}

// True when the capture was replaced (the pass starts again); false with `state` set when it
// stays.
Result<bool> VideoLoop::reopen(std::int64_t monitor, const ShareTarget& target, State& state) {
  // Strict, so that a monitor that cannot be shown is an error here and not silently replaced by
  // another. The old capture stays in use until the new one exists.
  auto next = capture_->reopen_on(monitor, true);
  if (next) {
    capture_ = std::move(*next);
    if (auto s = rebuild_surfaces(); !s) return fail(s.error());
    shared_.next_screen.store(0);
    // The picture changes completely, so the next frame is asked to be a keyframe.
    shared_.keyframe.store(true);
    return true;
  }
  // A window whose screen cannot be captured is shown as missing; a whole-screen share keeps the
  // screen it has.
  if (target.window != 0 || !target.exe.empty()) {
    state = State::Missing;
  } else {
    out_.line(fmt::format("[stream] cannot show that screen ({}): staying on this one\n", next.error().message));
    shared_.next_screen.store(0);
    state = State::Screen;
  }
  return false;
}

// capture_ must already hold the new capture, because the surfaces are made from it. On failure
// surfaces_ stays empty, so callers must end the stream.
Status VideoLoop::rebuild_surfaces() {
  surfaces_.reset();
  StreamParams actual = params_;
  actual.hevc = hevc_, actual.full444 = full_colour_;
  auto surfaces = platform_.make_surfaces(*capture_, actual);
  if (!surfaces) return fail(surfaces.error());
  surfaces_ = std::move(*surfaces);
  // Makes the target check due at once, and the flags below force apply to publish the mapping
  // again and hold frames back until the new capture delivers an image.
  last_check_ = clock_.now() - LONG_AGO;
  mapping_set_ = false, image_seen_ = false;
  return ok();
}

// Acts only on a change, since it is called at every target check. Coming back from missing counts
// as one even with equal rectangles, because the mapping was cleared meanwhile. Each change sets
// dirty_, so the new layout is encoded without waiting for a new desktop image.
void VideoLoop::apply(State state, const d3d::Rect& crop, const d3d::Rect& screen) {
  if (state == State::Missing) {
    if (!missing_ || !mapping_set_) {
      std::lock_guard lock(shared_.mapping_mutex);
      // An invalid mapping makes to_screen return nothing, so no position is translated while the
      // window is gone.
      shared_.mapping = Mapping{};
      dirty_ = true;
    }
  } else if (missing_ || !mapping_set_ || applied_crop_ != crop || applied_screen_ != screen) {
    const d3d::Rect picture = d3d::fit_rect(static_cast<std::uint32_t>(crop.width()),
                                            static_cast<std::uint32_t>(crop.height()), params_.width, params_.height);
    surfaces_->set_rects(crop, picture);
    {
      std::lock_guard lock(shared_.mapping_mutex);
      shared_.mapping = Mapping{params_.width, params_.height, picture.left, picture.top, picture.right, picture.bottom,
                                screen.left, screen.top, screen.right, screen.bottom, true};
    }
    applied_crop_ = crop, applied_screen_ = screen;
    dirty_ = true;
  }
  missing_ = state == State::Missing;
  mapping_set_ = true;
}

Result<VideoLoop::Pass> VideoLoop::capture_attempt() {
  auto grab = capture_->acquire(*surfaces_, 4ms);
  if (!grab) return fail(grab.error());
  if (*grab == Grab::NewImage) dirty_ = image_seen_ = true;
  if (*grab != Grab::Lost) return Pass::Continue;

  // A lost duplication is retried about every 100 ms; frames resume with a keyframe.
  platform_.sleep(100ms);
  // Not strict, unlike in reopen: after a loss another output is better than none. If this fails
  // the old capture is kept and the next pass comes here again.
  auto next = capture_->reopen_on(capture_->info().monitor, false);
  if (next) {
    capture_ = std::move(*next);
    if (auto s = rebuild_surfaces(); !s) return fail(s.error());
    shared_.keyframe.store(true);
    dirty_ = false;
  }
  return Pass::EndPass;
}

Status VideoLoop::submit() {
  // Taken before the conversion, so the time passed to the encoder does not include that work.
  const std::uint64_t t = proto::now_us();
  const std::size_t entry = ring_;
  // Entries are used in turn 0, 1, 2, 3, 0, so a picture just handed to the encoder is not
  // overwritten by the next one.
  ring_ = (ring_ + 1) % RING_SIZE;
  if (missing_) {
    surfaces_->paint_black(entry);
  } else if (auto s = surfaces_->convert(entry); !s) {
    return s;
  }
  // 0 means no change is wanted. Taking the value with exchange applies it once, and of several
  // changes between two frames only the latest counts.
  if (const std::uint32_t kbps = shared_.new_kbps.exchange(0); kbps != 0 && encoder_->has_codec_settings()) {
    encoder_->set_bitrate(encoder::bits_per_second(kbps));
  }
  // The exchange comes first so that the request is cleared even when the encoder has no codec
  // settings; left set, it would open the gate every 8 ms.
  if (shared_.keyframe.exchange(false) && encoder_->has_codec_settings()) encoder_->force_keyframe();
  if (auto s = encoder_->submit(surfaces_->input(entry), t); !s) return fail(ctx(s.error(), "encoder input"));
  dirty_ = false;
  return ok();
}

// The order matters: requests stop first, then the encoder is told to drain, then the event thread
// is joined, and only then are the objects released.
void VideoLoop::leave() {
  shared_.stop.store(true);
  channel_->drop_receiver();
  if (encoder_) encoder_->end_of_stream();
  if (events_.joinable()) {
    // Shutting the encoder down is the way out when the drain does not finish in time; the join
    // below has no limit of its own.
    if (!channel_->wait_closed(DRAIN_WAIT)) encoder_->shutdown();
    events_.join();
  }
  surfaces_.reset();
  encoder_.reset();
  capture_.reset();
}

}  // namespace

// The loop keeps references to everything but the parameters, which it copies; run joins the event
// thread before returning, so none of them is used afterwards.
Status run_inner(VideoPlatform& platform, VideoOutput& out, Shared& shared, const StreamParams& params,
                 const os::Clock& clock) {
  return VideoLoop(platform, out, shared, params, clock).run();
}

}  // namespace zepa::host::stream
