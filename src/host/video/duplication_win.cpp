// Desktop duplication: the output walk, the duplication of one output and its frames.
#include "host/video/video_win.hpp"

#include <algorithm>
#include <tuple>

namespace zepa::host::stream {
namespace {

using d3d::Com;
using d3d::hr_error;

// The monitor handle as a plain number is the id used throughout: it is put in CaptureInfo, listed
// by screens() and compared in reopen_on.
std::int64_t monitor_id(HMONITOR monitor) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(monitor)); }

struct Attached {
  Com<IDXGIOutput> output;
  DXGI_OUTPUT_DESC desc{};
  // Windows puts the primary monitor's top left corner at 0,0, so this picks out the primary one.
  bool at_origin() const { return desc.DesktopCoordinates.left == 0 && desc.DesktopCoordinates.top == 0; }
};

// The adapter's outputs that are attached to the desktop, in enumeration order.
std::vector<Attached> attached_outputs(IDXGIAdapter* adapter) {
  std::vector<Attached> out;
  for (UINT i = 0;; ++i) {
    Attached a;
    // Enumeration fails once the index is past the last output, which is what ends this loop.
    if (FAILED(adapter->EnumOutputs(i, a.output.put()))) break;
    // An output that cannot be described or is not part of the desktop is passed over, and the
    // walk goes on to the next index.
    if (FAILED(a.output->GetDesc(&a.desc)) || !a.desc.AttachedToDesktop) continue;
    out.push_back(std::move(a));
  }
  return out;
}

// Releases the acquired frame on every path out of the acquire.
struct FrameHold {
  // Borrowed, not owned: the duplication must outlive the hold.
  IDXGIOutputDuplication* duplication;
  ~FrameHold() { (void)duplication->ReleaseFrame(); }
};

// Duplicates one output on one Direct3D device. Instances come from duplicate(), which fills every
// field before handing the object out, so the other methods can rely on a live duplication.
class DxgiCapture final : public Capture {
 public:
  static Result<std::unique_ptr<Capture>> duplicate(const d3d::Device& device, IDXGIOutput* output, std::uint32_t vendor);

  const CaptureInfo& info() const override { return info_; }
  d3d::Device device() const { return {device_.device.copy(), device_.context.copy()}; }

  Result<Grab> acquire(Surfaces& surfaces, std::chrono::milliseconds timeout) override {
    DXGI_OUTDUPL_FRAME_INFO frame{};
    Com<IDXGIResource> resource;
    const HRESULT hr = duplication_->AcquireNextFrame(static_cast<UINT>(timeout.count()), &frame, resource.put());
    // A timeout just means that nothing changed. Any other failure, such as access lost after a
    // mode change, is reported as the value Lost and not as an error, so the caller can tell it
    // from a failed copy.
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return Grab::Nothing;
    if (FAILED(hr)) return Grab::Lost;
    // Placed after the failure checks, so that only a frame really acquired is released. The next
    // AcquireNextFrame needs the current frame to be given back first.
    const FrameHold hold{duplication_.get()};
    if (frame.LastPresentTime.QuadPart == 0) return Grab::Nothing;  // only the pointer changed
    Com<ID3D11Texture2D> desktop;
    const HRESULT as_texture = resource ? resource->QueryInterface(IID_PPV_ARGS(desktop.put())) : E_POINTER;
    if (FAILED(as_texture)) return fail(hr_error("desktop texture", as_texture));
    // The copy is issued while the frame is still held, as the desktop texture belongs to the
    // duplication after the release.
    if (auto s = copy_screen(surfaces, desktop.get()); !s) return fail(s.error());
    return Grab::NewImage;
  }

  // Looks among the outputs of this device's own adapter, since an output can be duplicated only
  // with a device of the adapter it hangs on. A monitor on another card is therefore not found.
  Result<std::unique_ptr<Capture>> reopen_on(std::int64_t monitor, bool strict) override {
    auto adapter = this->adapter();
    if (!adapter) return fail(adapter.error());
    const auto outputs = attached_outputs(adapter->get());
    const Attached* fallback = nullptr;
    for (const Attached& a : outputs) {
      if (monitor_id(a.desc.Monitor) == monitor) return duplicate(device_, a.output.get(), info_.vendor);
      // Keeps the first output until one at the origin turns up, and then keeps that. With outputs
      // at 1920,0 then 0,0, the second replaces the first. The pointer leads into `outputs`, which
      // must stay unchanged until it is used.
      if (fallback == nullptr || (!fallback->at_origin() && a.at_origin())) fallback = &a;
    }
    if (strict || fallback == nullptr) {
      return fail("that screen is driven by another graphics card", DXGI_ERROR_NOT_FOUND);
    }
    return duplicate(device_, fallback->output.get(), info_.vendor);
  }

  Result<std::vector<std::int64_t>> screens() override {
    auto adapter = this->adapter();
    if (!adapter) return fail(adapter.error());
    auto outputs = attached_outputs(adapter->get());
    const auto key = [](const Attached& a) {
      // The negation puts the output at the origin first, as false sorts before true. The rest
      // follow from left to right, then from top to bottom.
      return std::tuple(!a.at_origin(), a.desc.DesktopCoordinates.left, a.desc.DesktopCoordinates.top);
    };
    std::stable_sort(outputs.begin(), outputs.end(), [&](const Attached& a, const Attached& b) { return key(a) < key(b); });
    std::vector<std::int64_t> monitors;
    for (const Attached& a : outputs) monitors.push_back(monitor_id(a.desc.Monitor));
    return monitors;
  }

 private:
  // Goes from the Direct3D device to its DXGI device and on to the adapter, so the adapter need
  // not be stored.
  Result<Com<IDXGIAdapter>> adapter() const {
    Com<IDXGIDevice> dxgi;
    HRESULT hr = device_.device->QueryInterface(IID_PPV_ARGS(dxgi.put()));
    if (FAILED(hr)) return fail(hr_error("IDXGIDevice", hr));
    Com<IDXGIAdapter> adapter;
    hr = dxgi->GetAdapter(adapter.put());
    if (FAILED(hr)) return fail(hr_error("GetAdapter", hr));
    return adapter;
  }

  d3d::Device device_;
  Com<IDXGIOutputDuplication> duplication_;
  CaptureInfo info_;
};

Result<std::unique_ptr<Capture>> DxgiCapture::duplicate(const d3d::Device& device, IDXGIOutput* output,
                                                        std::uint32_t vendor) {
  auto capture = std::make_unique<DxgiCapture>();
  DXGI_OUTPUT_DESC desc{};
  HRESULT hr = output->GetDesc(&desc);
  if (FAILED(hr)) return fail(hr_error("IDXGIOutput::GetDesc", hr));
  Com<IDXGIOutput1> output1;
  hr = output->QueryInterface(IID_PPV_ARGS(output1.put()));
  if (FAILED(hr)) return fail(hr_error("IDXGIOutput1", hr));
  hr = output1->DuplicateOutput(device.device.get(), capture->duplication_.put());
  // Success with a null duplication is treated as a failure too, with E_POINTER as its code,
  // because acquire uses the pointer unchecked.
  if (FAILED(hr) || !capture->duplication_) return fail(hr_error("DuplicateOutput", FAILED(hr) ? hr : E_POINTER));
  DXGI_OUTDUPL_DESC dup{};
  capture->duplication_->GetDesc(&dup);
  capture->device_ = {device.device.copy(), device.context.copy()};
  // The position comes from the output's desktop rectangle, the size from the duplication's own
  // mode.
  capture->info_ = {static_cast<std::int32_t>(desc.DesktopCoordinates.left),
                    static_cast<std::int32_t>(desc.DesktopCoordinates.top),
                    monitor_id(desc.Monitor),
                    dup.ModeDesc.Width,
                    dup.ModeDesc.Height,
                    vendor};
  return std::unique_ptr<Capture>(std::move(capture));
}

}  // namespace

// Walks all adapters for the output at the origin and stops at the first one found. Failing that,
// the first attached output of any adapter is used.
Result<std::unique_ptr<Capture>> open_duplication() {
  Com<IDXGIFactory1> factory;
  HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.put()));
  if (FAILED(hr)) return fail(hr_error("CreateDXGIFactory1", hr));
  Com<IDXGIAdapter1> chosen_adapter;
  Com<IDXGIOutput> chosen;
  bool at_origin = false;
  for (UINT i = 0; !at_origin; ++i) {
    Com<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(i, adapter.put()))) break;
    for (Attached& a : attached_outputs(adapter.get())) {
      if (!chosen || a.at_origin()) {
        chosen = std::move(a.output);
        // Output and adapter are replaced together, as the device made below must belong to the
        // adapter that owns the output. `a` stays usable for at_origin(), because only its output
        // was moved out.
        chosen_adapter = adapter.copy();
        at_origin = a.at_origin();
      }
      if (at_origin) break;
    }
  }
  if (!chosen) return fail("no display attached", DXGI_ERROR_NOT_FOUND);
  DXGI_ADAPTER_DESC1 desc{};
  hr = chosen_adapter->GetDesc1(&desc);
  if (FAILED(hr)) return fail(hr_error("IDXGIAdapter1::GetDesc1", hr));
  auto device = d3d::create_device(chosen_adapter.get());
  if (!device) return fail(device.error());
  return DxgiCapture::duplicate(*device, chosen.get(), desc.VendorId);
}

// Works for captures made in this file; for another kind of Capture the reference cast throws
// std::bad_cast.
d3d::Device capture_device(const Capture& capture) { return dynamic_cast<const DxgiCapture&>(capture).device(); }

}  // namespace zepa::host::stream
