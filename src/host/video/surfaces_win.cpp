/*
 * Carries a captured desktop image through Direct3D 11 into the textures that the encoder reads.
 * copy_screen copies the image into a texture kept here, convert scales it and changes its colours
 * into one ring entry, and input hands out that entry's picture. For NV12 the video processor
 * writes the entry directly; for full colour it writes an RGB texture in between, which a shader
 * turns into AYUV. make_gpu_surfaces returns the object only once the converter, the full-colour
 * path and each ring entry are built, so a caller never holds a half-built one. A convert before
 * the first successful copy fails.
 */
#include "host/video/video_win.hpp"

#include <fmt/format.h>

#include <array>

#include "host/video/mf_encoder_win.hpp"

namespace zepa::host::stream {
namespace {

using d3d::Com;
using d3d::hr_error;

constexpr UINT SHADER_AND_TARGET = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;

// Limited-range black: Y 16, U = V = 128 (AYUV as RGBA holds V, U, Y, A).
constexpr std::array<float, 4> LUMA_BLACK{16.f / 255, 0, 0, 0};
// A UNORM view stores the value times 255, so 128.f / 255 lands in the texture as byte 128 and
// 16.f / 255 as byte 16.
constexpr std::array<float, 4> CHROMA_BLACK{128.f / 255, 128.f / 255, 0, 0};
constexpr std::array<float, 4> AYUV_BLACK{128.f / 255, 128.f / 255, 16.f / 255, 1};

// One ring slot: the picture given to the encoder and the views that write into its texture.
struct Entry {
  encoder::TexturePicture picture;
  Com<ID3D11VideoProcessorOutputView> output;  // the NV12 path only
  // NV12 keeps luma and chroma in separate planes and so needs a view for each. Full colour leaves
  // clear_chroma empty, and paint_black and convert test exactly that to tell the two formats
  // apart.
  Com<ID3D11RenderTargetView> clear, clear_chroma;  // one view for AYUV
};

// The step between scaling and the AYUV shader. Both views refer to one BGRA texture, written
// through the first and read through the second; they hold references to it, so the texture itself
// need not be stored.
struct FullPath {
  Com<ID3D11VideoProcessorOutputView> rgb_output;
  Com<ID3D11ShaderResourceView> rgb_view;
  d3d::FullColour shaders;
};

// The view's format picks what a clear reaches: on an NV12 texture R8 selects the luma plane and
// R8G8 the half-size chroma plane, while R8G8B8A8 covers whole AYUV pixels. The format therefore
// has to be named here and cannot be taken from the texture.
Result<Com<ID3D11RenderTargetView>> clear_view(ID3D11Device* device, ID3D11Texture2D* texture, DXGI_FORMAT format) {
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  desc.Format = format;
  desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MipSlice = 0;
  Com<ID3D11RenderTargetView> view;
  const HRESULT hr = device->CreateRenderTargetView(texture, &desc, view.put());
  // A call that succeeds without giving a view is reported as E_POINTER, so the error never
  // carries a success code.
  if (FAILED(hr) || !view) return fail(hr_error("CreateRenderTargetView", FAILED(hr) ? hr : E_POINTER));
  return view;
}

class GpuSurfaces final : public Surfaces {
 public:
  GpuSurfaces(const d3d::Device& device, d3d::VideoConverter converter, const StreamParams& params)
      : device_(device.device.copy()), context_(device.context.copy()), converter_(std::move(converter)),
        width_(params.width), height_(params.height) {}

  Status build_full_path();
  Status build_entry(Entry& entry, bool full_colour);
  std::array<Entry, RING_SIZE>& ring() { return ring_; }

  void set_rects(d3d::Rect crop, d3d::Rect picture) override { converter_.set_rects(crop, picture); }
  // Uses the views alone, so it works before any desktop image has arrived.
  void paint_black(std::size_t entry) override {
    const Entry& e = ring_[entry];
    if (e.clear_chroma) {
      context_->ClearRenderTargetView(e.clear.get(), LUMA_BLACK.data());
      context_->ClearRenderTargetView(e.clear_chroma.get(), CHROMA_BLACK.data());
    } else {
      context_->ClearRenderTargetView(e.clear.get(), AYUV_BLACK.data());
    }
  }
  Status convert(std::size_t entry) override {
    const Entry& e = ring_[entry];
    // The view is set by the first successful copy; until then there is nothing to read from.
    if (!screen_view_) return fail("convert: no desktop image yet");
    // Full colour takes two passes: the video processor scales into the RGB texture, then the
    // shader fills the entry through the same view that paint_black clears. The order matters,
    // because the shader reads what the first pass has just written.
    if (!e.clear_chroma && full_) {
      if (auto s = converter_.blt(screen_view_.get(), full_->rgb_output.get()); !s) return fail(ctx(s.error(), "scale"));
      full_->shaders.convert(context_.get(), full_->rgb_view.get(), e.clear.get(), width_, height_);
      return ok();
    }
    if (auto s = converter_.blt(screen_view_.get(), e.output.get()); !s) return fail(ctx(s.error(), "convert"));
    return ok();
  }
  const encoder::InputPicture& input(std::size_t entry) const override { return ring_[entry].picture; }

  Status copy(ID3D11Texture2D* desktop) {
    // CopyResource needs equal sizes and compatible formats, so the copy takes its description
    // from the first image and later images must match it. The members are set only after both the
    // texture and its view exist; a failure leaves them empty and the next call tries again.
    if (!screen_) {
      D3D11_TEXTURE2D_DESC desc{};
      desktop->GetDesc(&desc);
      auto texture = d3d::create_texture(device_.get(), desc.Width, desc.Height, desc.Format, SHADER_AND_TARGET);
      if (!texture) return fail(texture.error());
      auto view = converter_.input_view(texture->get(), 0);
      if (!view) return fail(ctx(view.error(), fmt::format("input view for screen format {}", static_cast<int>(desc.Format))));
      screen_ = std::move(*texture);
      screen_view_ = std::move(*view);
    }
    context_->CopyResource(screen_.get(), desktop);
    return ok();
  }

 private:
  Com<ID3D11Device> device_;
  Com<ID3D11DeviceContext> context_;
  d3d::VideoConverter converter_;
  std::uint32_t width_, height_;
  // Filled only for full-colour streams.
  std::optional<FullPath> full_;
  std::array<Entry, RING_SIZE> ring_;
  Com<ID3D11Texture2D> screen_;
  Com<ID3D11VideoProcessorInputView> screen_view_;
};

// Everything is made into locals first and full_ is set at the end, so a failing step leaves it
// empty.
Status GpuSurfaces::build_full_path() {
  auto texture = d3d::create_texture(device_.get(), width_, height_, DXGI_FORMAT_B8G8R8A8_UNORM, SHADER_AND_TARGET);
  if (!texture) return fail(texture.error());
  auto output = converter_.output_view(texture->get());
  if (!output) return fail(ctx(output.error(), "rgb view"));
  Com<ID3D11ShaderResourceView> view;
  const HRESULT hr = device_->CreateShaderResourceView(texture->get(), nullptr, view.put());
  if (FAILED(hr) || !view) return fail(hr_error("CreateShaderResourceView", FAILED(hr) ? hr : E_POINTER));
  auto shaders = d3d::FullColour::create(device_.get());
  if (!shaders) return fail(ctx(shaders.error(), "full colour shader"));
  full_.emplace(FullPath{std::move(*output), std::move(view), std::move(*shaders)});
  return ok();
}

Status GpuSurfaces::build_entry(Entry& entry, bool full_colour) {
  auto texture = d3d::create_texture(device_.get(), width_, height_, full_colour ? DXGI_FORMAT_AYUV : DXGI_FORMAT_NV12,
                                     SHADER_AND_TARGET);
  if (!texture) return fail(texture.error());
  // In full colour the shader writes the entry through `clear`, so the video processor gets no
  // output view on it.
  if (!full_colour) {
    auto output = converter_.output_view(texture->get());
    if (!output) return fail(ctx(output.error(), "output view"));
    entry.output = std::move(*output);
  }
  D3D11_TEXTURE2D_DESC desc{};
  (*texture)->GetDesc(&desc);
  auto first = clear_view(device_.get(), texture->get(),
                          desc.Format == DXGI_FORMAT_AYUV ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R8_UNORM);
  if (!first) return fail(ctx(first.error(), "clear views"));
  entry.clear = std::move(*first);
  if (desc.Format != DXGI_FORMAT_AYUV) {
    auto chroma = clear_view(device_.get(), texture->get(), DXGI_FORMAT_R8G8_UNORM);
    if (!chroma) return fail(ctx(chroma.error(), "clear views"));
    entry.clear_chroma = std::move(*chroma);
  }
  // Moved last, because the views above are created from this texture.
  entry.picture.texture = std::move(*texture);
  return ok();
}

}  // namespace

Result<std::unique_ptr<Surfaces>> make_gpu_surfaces(const d3d::Device& device, std::uint32_t capture_width,
                                                    std::uint32_t capture_height, const StreamParams& params) {
  // With full444 the converter only scales and stays in full-range RGB, leaving the change to AYUV
  // to the shader. Otherwise it goes straight to limited-range BT.709 for NV12.
  auto converter = d3d::VideoConverter::create(
      device.device.get(), device.context.get(), capture_width, capture_height, params.width, params.height, params.fps,
      d3d::COLOUR_RGB_FULL, params.full444 ? d3d::COLOUR_RGB_FULL : d3d::COLOUR_YCBCR_709_LIMITED);
  if (!converter) return fail(converter.error());
  auto surfaces = std::make_unique<GpuSurfaces>(device, std::move(*converter), params);
  if (params.full444) {
    if (auto s = surfaces->build_full_path(); !s) return fail(s.error());
  }
  for (Entry& entry : surfaces->ring()) {
    if (auto s = surfaces->build_entry(entry, params.full444); !s) return fail(s.error());
  }
  return std::unique_ptr<Surfaces>(std::move(surfaces));
}

// `surfaces` must come from make_gpu_surfaces: the cast to a reference throws std::bad_cast for
// any other implementation.
Status copy_screen(Surfaces& surfaces, ID3D11Texture2D* desktop) {
  return dynamic_cast<GpuSurfaces&>(surfaces).copy(desktop);
}

}  // namespace zepa::host::stream
