// The video thread over its platform: capture of the desktop, conversion into the encoder's
// input format and the encoder. The Windows build implements these interfaces with DXGI
// duplication, Direct3D 11 and Media Foundation; the native build with a synthetic screen,
// the CPU converter and a stand-in encoder (capture_posix.cpp and its family).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "d3d/geometry.hpp"
#include "host/video/encoder.hpp"
#include "host/stream/stream.hpp"
#include "os/clock.hpp"

namespace zepa::host::stream {

// One open duplication of one output.
struct CaptureInfo {
  std::int32_t left = 0, top = 0;  // the output's top-left corner on the virtual screen
  std::int64_t monitor = 0;
  std::uint32_t width = 0, height = 0;  // the duplicated image
  std::uint32_t vendor = 0;             // PCI vendor of the output's adapter
};

class Surfaces;

enum class Grab : std::uint8_t {
  Nothing,   // time-out, or only the pointer moved
  NewImage,  // copied into the surfaces' screen copy
  Lost,      // the duplication is gone and must be reopened
};

class Capture {
 public:
  virtual ~Capture() = default;
  virtual const CaptureInfo& info() const = 0;
  // Waits up to `timeout` for a desktop image. A failure ends the stream.
  virtual Result<Grab> acquire(Surfaces& surfaces, std::chrono::milliseconds timeout) = 0;
  // A new capture on the same device showing `monitor`. Not strict: falls back to the
  // adapter's output at (0, 0), else its first attached output.
  virtual Result<std::unique_ptr<Capture>> reopen_on(std::int64_t monitor, bool strict) = 0;
  // The monitors of the adapter's attached outputs: the one at (0, 0) first, then by left,
  // then by top.
  virtual Result<std::vector<std::int64_t>> screens() = 0;
};

// The converter from capture size to stream size and the ring of encoder inputs.
class Surfaces {
 public:
  virtual ~Surfaces() = default;
  // Source: the crop of the screen copy; destination: the picture inside the frame.
  virtual void set_rects(d3d::Rect crop, d3d::Rect picture) = 0;
  virtual void paint_black(std::size_t entry) = 0;
  // The screen copy into ring entry `entry`; failures carry "scale: " or "convert: ".
  virtual Status convert(std::size_t entry) = 0;
  virtual const encoder::InputPicture& input(std::size_t entry) const = 0;
};

inline constexpr std::size_t RING_SIZE = 4;

// The desktop's windows as the capture loop follows them.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool is_window(std::int64_t handle) = 0;
  virtual std::string exe_of(std::int64_t handle) = 0;
  virtual std::optional<std::int64_t> find_by_exe(std::string_view exe) = 0;
  // Client area on the virtual screen; nothing when closed, minimised, hidden or empty.
  virtual std::optional<d3d::Rect> client_rect(std::int64_t handle) = 0;
  virtual std::int64_t monitor_of(std::int64_t handle) = 0;  // the nearest monitor
  virtual void focus(std::int64_t handle) = 0;
};

// The windows of the shareable-window module (the native build's stand-in table there); each
// platform says which of its monitors a window is nearest to.
class AppWindows : public Windows {
 public:
  bool is_window(std::int64_t handle) override;
  std::string exe_of(std::int64_t handle) override;
  std::optional<std::int64_t> find_by_exe(std::string_view exe) override;
  std::optional<d3d::Rect> client_rect(std::int64_t handle) override;
  void focus(std::int64_t handle) override;
};
// This build's AppWindows (windows_win.cpp, windows_posix.cpp); safe on any thread.
Windows& system_windows();

class VideoPlatform {
 public:
  virtual ~VideoPlatform() = default;
  virtual Result<std::unique_ptr<Capture>> open_capture() = 0;
  virtual Result<std::unique_ptr<Surfaces>> make_surfaces(const Capture& capture, const StreamParams& params) = 0;
  virtual Result<std::shared_ptr<encoder::Encoder>> build_encoder(const Capture& capture,
                                                                 const encoder::Config& config) = 0;
  virtual Windows& windows() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // Called first on the encoder event thread (COM on Windows).
  virtual void enter_event_thread() {}
};

// Where the video thread's frames and lines go. Called from the video and the event thread.
class VideoOutput {
 public:
  virtual ~VideoOutput() = default;
  virtual std::uint32_t next_frame_id() = 0;
  virtual void send(std::span<const std::uint8_t> shard) = 0;
  virtual void line(std::string_view text) = 0;        // standard output
  virtual void error_line(std::string_view text) = 0;  // standard error
};

// The platform of this build, started for the calling thread (COM and Media Foundation on
// Windows, shut down when it is dropped).
Result<std::unique_ptr<VideoPlatform>> make_platform();

// The loop of the video thread; sets `stop` when it leaves.
Status run_inner(VideoPlatform& platform, VideoOutput& out, Shared& shared, const StreamParams& params,
                 const os::Clock& clock);

// Frame period in µs (0 fps counts as 1) and the submission gate, 0.9 of it.
std::uint64_t frame_period_us(std::uint32_t fps);
std::uint64_t gate_us(std::uint64_t period_us);

struct GateInput {
  bool missing = false, image_seen = false, dirty = false, keyframe = false;
  std::uint64_t elapsed_us = 0, gate_us = 0;
};
// New images at most once per gate, a wanted keyframe 8 ms after the last frame, the last
// image again every 500 ms; nothing before the first image of a capture unless missing.
bool gate_open(const GateInput& in);

// "context: message" (the system's text for the code when the message is empty), same code.
Error ctx(const Error& error, std::string_view context);

}  // namespace zepa::host::stream
