// The Windows video platform. Desktop duplication, the Direct3D 11 converter and the Media
// Foundation encoder are not built yet: opening the capture fails, so the stream ends at
// once with "open capture: ..." and the session loop lets its guests go.
#include "host/video/capture.hpp"

#include <thread>

namespace zepa::host::stream {
namespace {

constexpr long E_NOTIMPL = static_cast<long>(0x80004001);

class PendingPlatform final : public VideoPlatform {
 public:
  Result<std::unique_ptr<Capture>> open_capture() override {
    return fail("desktop capture is not available in this build", E_NOTIMPL);
  }
  Result<std::unique_ptr<Surfaces>> make_surfaces(const Capture&, const StreamParams&) override {
    return fail("video conversion is not available in this build", E_NOTIMPL);
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const Capture&, const encoder::Config&) override {
    return fail("no hardware encoder found for this codec", E_NOTIMPL);
  }
  Windows& windows() override { return system_windows(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::unique_ptr<VideoPlatform> make_platform() { return std::make_unique<PendingPlatform>(); }

}  // namespace zepa::host::stream
