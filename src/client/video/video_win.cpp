// The player's decoder session on Direct3D 11: a flip-model swap chain on the window, the
// Media Foundation decoder on the same device, and the video processor that scales and
// converts each decoded texture straight into the back buffer.
#include "client/video/video.hpp"

#include "client/video/decoder.hpp"
#include "client/video/mf_win.hpp"
#include "d3d/d3d_win.hpp"

#include <dxgi1_5.h>

namespace zepa::client::video {
namespace {

using d3d::hr_error;

// Builds the converter for one pair of picture and window sizes: the source is the whole picture,
// the target the centred rectangle inside the bars. The output size is fixed at creation, so
// resize has to build another one.
Result<d3d::VideoConverter> make_converter(const d3d::Device& d3d, std::uint32_t picture_width,
                                           std::uint32_t picture_height, std::uint32_t window_width,
                                           std::uint32_t window_height, std::uint32_t frame_rate) {
  // The converter and destination_rect get the same raised sizes, so a window side of 0 is one
  // pixel for both.
  const std::uint32_t cw = std::max<std::uint32_t>(window_width, 1), ch = std::max<std::uint32_t>(window_height, 1);
  auto converter = d3d::VideoConverter::create(d3d.device.get(), d3d.context.get(), picture_width, picture_height, cw,
                                               ch, frame_rate, d3d::COLOUR_YCBCR_709_LIMITED, d3d::COLOUR_RGB_FULL);
  if (!converter) return converter;
  const Rect dest = destination_rect(picture_width, picture_height, cw, ch);
  converter->set_rects(d3d::Rect{0, 0, static_cast<std::int32_t>(picture_width), static_cast<std::int32_t>(picture_height)},
                       d3d::Rect{dest.left, dest.top, dest.right, dest.bottom});
  return converter;
}

// Plays three parts: the session its owner calls, the maker of decoders and the sink for pictures.
// decode only forwards to loop_, which holds this object in the two latter parts and reaches make,
// show and release_views through them.
class D3dVideo final : public Video, DecoderMaker, PictureSink {
 public:
  D3dVideo(d3d::Device d3d, Com<IDXGISwapChain1> chain, bool tearing, Com<IMFDXGIDeviceManager> manager,
           d3d::VideoConverter converter, std::uint32_t picture_width, std::uint32_t picture_height,
           std::uint32_t frame_rate, std::uint32_t window_width, std::uint32_t window_height)
      : d3d_(std::move(d3d)),
        chain_(std::move(chain)),
        tearing_(tearing),
        manager_(std::move(manager)),
        converter_(std::move(converter)),
        picture_width_(picture_width),
        picture_height_(picture_height),
        frame_rate_(frame_rate),
        window_width_(window_width),
        window_height_(window_height) {}

  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us, bool hevc) override {
    return loop_.decode(unit, capture_us, hevc);
  }

  Status resize(std::uint32_t window_width, std::uint32_t window_height) override {
    if (window_width == 0 || window_height == 0) return ok();
    if (window_width == window_width_ && window_height == window_height_) return ok();
    window_width_ = window_width;
    window_height_ = window_height;
    // ResizeBuffers fails while anything still refers to the back buffers.
    output_view_.reset();
    // These input views came from the converter that is replaced below, so they must not outlive
    // it in the cache.
    views_.clear();
    // The context may still have the back buffer bound, which counts as a reference to it.
    d3d_.context->ClearState();
    // A count of 0 and the unknown format keep what the chain has. The tearing flag has to repeat
    // the choice made at creation, since ResizeBuffers cannot add or remove it.
    const HRESULT hr = chain_->ResizeBuffers(0, window_width, window_height, DXGI_FORMAT_UNKNOWN,
                                             tearing_ ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
    if (FAILED(hr)) return fail(hr_error("ResizeBuffers", hr));
    auto converter = make_converter(d3d_, picture_width_, picture_height_, window_width, window_height, frame_rate_);
    if (!converter) return fail(converter.error());
    converter_ = std::move(converter).value();
    return ok();
  }

 private:
  // Sets up a decoder in the order Media Foundation needs: the input type together with the device
  // manager, then an output type, then streaming. A decoder that fails at one of these steps is
  // released on return, and the error goes to the caller.
  Result<std::unique_ptr<Transform>> make(bool hevc) override {
    auto made = hevc ? find_hevc_decoder() : make_h264_decoder();
    if (!made) return fail(made.error());
    auto decoder = std::make_unique<MfTransform>(std::move(made).value(), Samples::FromDecoder);
    const InputType type{hevc, picture_width_, picture_height_, frame_rate_};
    if (Status set = set_input(decoder->get(), manager_.get(), type); !set) return fail(set.error());
    if (Status picked = decoder->pick_output_type(); !picked) return fail(picked.error());
    if (Status begun = decoder->begin_streaming(true); !begun) return fail(begun.error());
    return std::unique_ptr<Transform>(std::move(decoder));
  }

  // Each cached view holds a reference to its decoder texture, so clearing the cache lets go of
  // those textures.
  void release_views() override { views_.clear(); }

  // Converts and scales one decoded texture into the back buffer and presents it at once. An error
  // from a view, the blit or Present ends the call, so a picture that could not be drawn is not
  // presented.
  Status show(const Picture& picture) override {
    auto* texture = reinterpret_cast<ID3D11Texture2D*>(picture.texture);
    // The key is the texture together with the subresource, because a decoder can place several
    // pictures in the slices of one texture array, and each slice needs a view of its own.
    auto input = views_.find_or_make(picture.texture, picture.subresource,
                                     [&] { return converter_.input_view(texture, picture.subresource); });
    if (!input) return fail(input.error());
    // Made on the first picture and again after a resize. In a flip-model chain on Direct3D 11,
    // buffer 0 stands for the current back buffer after each Present, so one view serves all
    // frames in between.
    if (!output_view_) {
      Com<ID3D11Texture2D> back;
      const HRESULT hr = chain_->GetBuffer(0, IID_PPV_ARGS(back.put()));
      if (FAILED(hr)) return fail(hr_error("GetBuffer", hr));
      auto view = converter_.output_view(back.get());
      if (!view) return fail(view.error());
      output_view_ = std::move(view).value();
    }
    if (Status blitted = converter_.blt((*input)->get(), output_view_.get()); !blitted) return blitted;
    // Interval 0 presents without waiting for the vertical blank. The tearing flag is valid only
    // with that interval and on a chain created with the matching flag.
    const HRESULT hr = chain_->Present(0, tearing_ ? DXGI_PRESENT_ALLOW_TEARING : 0);
    if (FAILED(hr)) return fail(hr_error("Present", hr));
    return ok();
  }

  d3d::Device d3d_;
  Com<IDXGISwapChain1> chain_;
  // Whether the chain was created with the tearing flag; resize and show must both follow it.
  bool tearing_;
  Com<IMFDXGIDeviceManager> manager_;
  d3d::VideoConverter converter_;
  ViewCache<Com<ID3D11VideoProcessorInputView>> views_;
  Com<ID3D11VideoProcessorOutputView> output_view_;
  // Declared after the device, the converter and the view cache, so it is destroyed while they
  // still exist.
  DecodeLoop loop_{*this, *this};
  std::uint32_t picture_width_, picture_height_, frame_rate_, window_width_, window_height_;
};

// Walks from the device to its adapter and on to the factory that made the adapter, so that the
// swap chain comes from the same factory as the device. A factory created separately would not
// give that.
Result<Com<IDXGIFactory2>> factory_of(ID3D11Device* device) {
  Com<IDXGIDevice> dxgi;
  HRESULT hr = device->QueryInterface(IID_PPV_ARGS(dxgi.put()));
  if (FAILED(hr)) return fail(hr_error("IDXGIDevice", hr));
  Com<IDXGIAdapter> adapter;
  hr = dxgi->GetAdapter(adapter.put());
  if (FAILED(hr)) return fail(hr_error("GetAdapter", hr));
  Com<IDXGIFactory2> factory;
  hr = adapter->GetParent(IID_PPV_ARGS(factory.put()));
  if (FAILED(hr)) return fail(hr_error("IDXGIFactory2", hr));
  return factory;
}

}  // namespace

Status start_media() {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(hr)) return fail(hr_error("MFStartup", hr));
  return ok();
}

// Builds the parts in order of need: the device, its factory, the swap chain, the decoder's device
// manager and the converter. The session is made only once all of them exist; an earlier return
// releases what was built so far.
Result<std::unique_ptr<Video>> Video::create(std::uintptr_t window, std::uint32_t picture_width,
                                             std::uint32_t picture_height, std::uint32_t frame_rate,
                                             std::uint32_t window_width, std::uint32_t window_height) {
  auto d3d = d3d::create_device(nullptr);
  if (!d3d) return fail(d3d.error());
  auto factory = factory_of(d3d->device.get());
  if (!factory) return fail(factory.error());

  const HWND hwnd = reinterpret_cast<HWND>(window);
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // A flip-model chain needs at least two buffers and allows no multisampling, hence the sample
  // count of 1 above.
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
  Com<IDXGISwapChain1> chain;
  HRESULT hr = (*factory)->CreateSwapChainForHwnd(d3d->device.get(), hwnd, &desc, nullptr, nullptr, chain.put());
  // Kept here, not read back: Wine's GetDesc1 reports no flags for a tearing chain.
  const bool tearing = SUCCEEDED(hr) && chain;
  // A system without tearing support refuses the flag, so the second attempt asks for a chain
  // without it.
  if (!tearing) {
    desc.Flags = 0;
    hr = (*factory)->CreateSwapChainForHwnd(d3d->device.get(), hwnd, &desc, nullptr, nullptr, chain.put());
    // E_POINTER covers a call that reports success but leaves no chain, where hr itself would not
    // read as an error.
    if (FAILED(hr) || !chain) return fail(hr_error("CreateSwapChainForHwnd", FAILED(hr) ? hr : E_POINTER));
  }
  (void)(*factory)->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);

  auto manager = make_device_manager(d3d->device.get());
  if (!manager) return fail(manager.error());
  auto converter = make_converter(*d3d, picture_width, picture_height, window_width, window_height, frame_rate);
  if (!converter) return fail(converter.error());
  // The device is moved only here, after the chain, the manager and the converter have been made
  // from it.
  return std::unique_ptr<Video>(std::make_unique<D3dVideo>(
      std::move(d3d).value(), std::move(chain), tearing, std::move(manager).value(), std::move(converter).value(),
      picture_width, picture_height, frame_rate, window_width, window_height));
}

}  // namespace zepa::client::video
