// The Windows video platform: desktop duplication, the Direct3D 11 surfaces and the Media
// Foundation encoder, with COM and Media Foundation started for the video thread.
#include "host/video/capture.hpp"

#include "os/win.hpp"

#include <mfapi.h>

#include <thread>

#include "host/video/mf_encoder_win.hpp"
#include "host/video/video_win.hpp"

namespace zepa::host::stream {
namespace {

class WinPlatform final : public VideoPlatform {
 public:
  // After stop: the loop has released every transform and surface by then.
  ~WinPlatform() override { (void)MFShutdown(); }

  Result<std::unique_ptr<Capture>> open_capture() override { return open_duplication(); }
  Result<std::unique_ptr<Surfaces>> make_surfaces(const Capture& capture, const StreamParams& params) override {
    return make_gpu_surfaces(capture_device(capture), capture.info().width, capture.info().height, params);
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const Capture& capture,
                                                         const encoder::Config& config) override {
    return encoder::build_encoder(capture_device(capture).device.get(), config);
  }
  Windows& windows() override { return system_windows(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  void enter_event_thread() override { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
};

}  // namespace

Result<std::unique_ptr<VideoPlatform>> make_platform() {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(hr)) return fail(d3d::hr_error("MFStartup", hr));
  return std::unique_ptr<VideoPlatform>(std::make_unique<WinPlatform>());
}

}  // namespace zepa::host::stream
